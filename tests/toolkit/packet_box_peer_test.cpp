// Box scripts that speak Modbus RTU, MQTT and HTTP through corvane-run to
// real peers: libmodbus over a socat pty pair, a mosquitto broker and a local
// HTTP server. Skipped where corvane-run was not built (the sanitizer build).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/toolkit/packet_peer_util.h"

using namespace packet_test;

namespace {

// corvane-run of the same build tree: <build>/cli/corvane-run next to <build>/tests/.
std::string runner_path() {
  // readlink adds no terminating NUL, so the path is built from the returned length n.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<std::size_t>(n));
  path = path.substr(0, path.rfind('/'));   // <build>/tests
  path = path.substr(0, path.rfind('/'));   // <build>
  path += "/cli/corvane-run";
  // Empty unless the file exists and is executable; SetUp takes empty as a reason to skip.
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

class BoxPeer : public ::testing::Test {
 protected:
  // Each test gets its own directory from mkdtemp, which replaces the X's in tmpl in place. A skip
  // before that leaves dir_ empty, and TearDown then removes nothing.
  void SetUp() override {
    runner_ = runner_path();
    if (runner_.empty()) GTEST_SKIP() << "corvane-run is not built in this tree";
    char tmpl[] = "/tmp/corvane-packet-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }

  // Whether corvane-run's usage lists this option.
  bool runner_offers(const std::string& option) {
    std::string usage;
    // 2>&1 also catches usage printed to stderr. If popen fails, the usage stays empty and the
    // option counts as absent.
    if (FILE* p = popen((runner_ + " --help 2>&1").c_str(), "r")) {
      char buf[512];
      while (std::size_t n = fread(buf, 1, sizeof buf, p)) usage.append(buf, n);
      pclose(p);
    }
    // The trailing space stops a longer option that merely begins with the name from matching.
    return usage.find(option + " ") != std::string::npos;
  }

  std::string write_script(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // Runs the script to its end (or the time limit) and returns its log.
  std::string run(const std::string& script, std::vector<std::string> options, int* status) {
    std::vector<std::string> argv{runner_};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(script);
    const std::string log = dir_ + "/log.txt";
    Child runner(argv, log);
    *status = runner.wait(30000);
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    return text.str();
  }

  std::string runner_;
  std::string dir_;
};

bool contains(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

}  // namespace

TEST_F(BoxPeer, ModbusSlaveAnswersLibmodbus) {
  if (!have("socat")) GTEST_SKIP() << "socat is not installed";
  if (!runner_offers("--uart")) GTEST_SKIP() << "this corvane-run cannot bridge a UART yet";
  const std::string box_end = dir_ + "/box", master_end = dir_ + "/master";
  // socat creates a linked pty pair whose ends appear as the two symlinks. The test waits until
  // both exist before anything opens them.
  Child link({"socat", "pty,raw,echo=0,link=" + box_end, "pty,raw,echo=0,link=" + master_end});
  ASSERT_TRUE(wait_for([&] { return access(box_end.c_str(), F_OK) == 0 && access(master_end.c_str(), F_OK) == 0; }, 20000));

  // The slave answers only function 3 for address 17 and serves regs for register addresses 16 to
  // 19. It stops after one answer, so corvane-run exits.
  const std::string script = write_script("slave.js", R"(
var regs = [0x1234, 0, 0xFFFF, 42];
var served = 0;
var p = Packet.Modbus.Parser.create(function(f) {
  if (f.addr != 17 || f.cmd != 3) return;
  var start = f.data.geti(0, '2b');
  var count = f.data.geti(2, '2b');
  var out = Bytes.create(count * 2);
  for (var i = 0; i < count; i++) out.seti(regs[start - 16 + i], i * 2, '2b');
  UART.send(1, Packet.Modbus.packet(17, 3, out));
  print('answered', start, count);
  served++;
});
while (served < 1) {
  var ev = Event.get();
  if (ev.msg == Event.UART_RECV) p.parse(ev.data);
}
)");
  std::vector<std::uint16_t> regs(4, 0);
  int got = -1;
  // The master runs on its own thread because run blocks until corvane-run exits; got and regs are
  // read only after join.
  std::thread master([&] {
    got = libmodbus_read_holding(master_end, 115200, 16, 2, 8, &regs);
  });
  int status = -1;
  const std::string log = run(script, {"--uart", "1=" + box_end, "--timeout", "25"}, &status);
  master.join();
  EXPECT_EQ(status, 0) << log;
  EXPECT_TRUE(contains(log, "answered 16 4")) << log;
  EXPECT_EQ(got, 4);
  EXPECT_EQ(regs, (std::vector<std::uint16_t>{0x1234, 0, 0xFFFF, 42}));
}

TEST_F(BoxPeer, MqttSessionWithMosquitto) {
  if (!have("mosquitto")) GTEST_SKIP() << "mosquitto is not installed";
  const int port = free_port();
  Child broker({"mosquitto", "-p", std::to_string(port)});
  // A completed connection shows the broker is listening before the script starts.
  const int probe = connect_local(port);  // the peer is up
  ASSERT_GE(probe, 0);
  close(probe);

  // The script subscribes to box/t at qos 1, then publishes at qos 0, 1 and 2. Only the two box/t
  // messages come back, and the qos 2 message to box/two shows only as the pubrec and pubcomp
  // exchange for id 6. A PUBCOMP leads to a ping, and PINGRESP ends the loop.
  std::string text = R"(
var Q = Packet.MQTT;
var done = false;
var p = Q.Parser.create(function(m) {
  if (m.type == Q.CONNACK) {
    print('connack', m.code);
    Net.send(0, Q.subscribe(1, 'box/t', 1));
  } else if (m.type == Q.SUBACK) {
    print('suback', m.id, m.code[0]);
    Net.send(0, Q.publish('box/t', 'zero'));
    Net.send(0, Q.publish('box/t', 'one', 1, 5));
    Net.send(0, Q.publish('box/two', 'two', 2, 6));
  } else if (m.type == Q.PUBLISH) {
    print('publish', m.topic, m.qos, m.body.gets());
    if (m.qos == 1) Net.send(0, Q.puback(m.id));
  } else if (m.type == Q.PUBACK) {
    print('puback', m.id);
  } else if (m.type == Q.PUBREC) {
    print('pubrec', m.id);
    Net.send(0, Q.pubrel(m.id));
  } else if (m.type == Q.PUBCOMP) {
    print('pubcomp', m.id);
    Net.send(0, Q.ping());
  } else if (m.type == Q.PINGRESP) {
    print('pingresp');
    Net.send(0, Q.disconnect());
    done = true;
  }
});
Net.init();
Net.connect(0, '127.0.0.1', PORT);
while (!done) {
  var ev = Event.get();
  if (ev.msg != Event.NET_EVENT) continue;
  if (ev.event == Net.CONN_OK) Net.send(0, Q.connect('corvane-box', 30));
  else if (ev.event == Net.RECV) p.parse(ev.data);
  else if (ev.event == Net.CONN_FAIL || ev.event == Net.CONN_CLOSE) { print('lost', ev.event); break; }
}
)";
  // The script text holds one PORT placeholder, which is replaced by the broker's port number.
  text.replace(text.find("PORT"), 4, std::to_string(port));
  const std::string script = write_script("mqtt.js", text);
  int status = -1;
  const std::string log = run(script, {"--timeout", "20"}, &status);
  EXPECT_EQ(status, 0) << log;
  for (const char* line : {"connack 0", "suback 1 1", "publish box/t 0 zero", "publish box/t 1 one", "puback 5",
                           "pubrec 6", "pubcomp 6", "pingresp"}) {
    EXPECT_TRUE(contains(log, line)) << line << "\n" << log;
  }
  // A "lost" line would mean the connection failed or closed before PINGRESP.
  EXPECT_FALSE(contains(log, "lost")) << log;
}

TEST_F(BoxPeer, HttpPagesFromALocalServer) {
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  const int port = free_port();
  Child http({python_program(), "-c", HTTP_TEST_SERVER, std::to_string(port)});
  const int probe = connect_local(port);  // the peer is up
  ASSERT_GE(probe, 0);
  close(probe);

  // The script asks for /len once connected, and for /chunked on the same connection after the
  // first page; both pages go through one parser.
  std::string text = R"(
var pages = 0;
var p = Packet.HTTP.Parser.create(function(r) {
  pages++;
  print('page', r.code, r.body);
  if (pages == 1) Net.send(0, Packet.HTTP.packet('GET', '127.0.0.1', '/chunked'));
});
Net.init();
Net.connect(0, '127.0.0.1', PORT);
while (pages < 2) {
  var ev = Event.get();
  if (ev.msg != Event.NET_EVENT) continue;
  if (ev.event == Net.CONN_OK) Net.send(0, Packet.HTTP.packet('GET', '127.0.0.1', '/len'));
  else if (ev.event == Net.RECV) p.parse(ev.data);
  else if (ev.event == Net.CONN_FAIL || ev.event == Net.CONN_CLOSE) { print('lost', ev.event); break; }
}
)";
  text.replace(text.find("PORT"), 4, std::to_string(port));
  int status = -1;
  const std::string log = run(write_script("http.js", text), {"--timeout", "20"}, &status);
  EXPECT_EQ(status, 0) << log;
  EXPECT_TRUE(contains(log, "page 200 hello, box")) << log;
  EXPECT_TRUE(contains(log, "page 200 first part, second")) << log;
}
