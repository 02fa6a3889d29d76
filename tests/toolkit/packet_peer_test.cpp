// The codecs against real peers on loopback: a mosquitto broker, a local
// HTTP server (python3) and libmodbus as an RTU master over a pty pair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/toolkit/packet_peer_util.h"
#include "tests/toolkit/packet_test_util.h"
#include "toolkit/http.h"
#include "toolkit/modbus.h"
#include "toolkit/mqtt.h"

using namespace corvane;
using namespace packet_test;

namespace {

void send_all(int fd, const Bytes& b) {
  std::size_t sent = 0;
  while (sent < b.size()) {
    const ssize_t n = write(fd, b.data() + sent, b.size() - sent);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
}

// Reads what arrives within the time limit and hands every chunk to feed
// until done() holds. False when time ran out or the peer closed first.
bool read_until(int fd, int ms, const std::function<void(const std::uint8_t*, std::size_t)>& feed,
                const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::uint8_t buf[4096];
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return done();
    feed(buf, static_cast<std::size_t>(n));
  }
  return true;
}

struct Received {
  std::uint8_t first;
  Bytes body;
};

}  // namespace

// ---- MQTT -------------------------------------------------------------------

class MqttPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("mosquitto")) GTEST_SKIP() << "mosquitto is not installed";
    port_ = free_port();
    broker_ = std::make_unique<Child>(std::vector<std::string>{"mosquitto", "-p", std::to_string(port_)});
    ASSERT_TRUE(broker_->running());
    fd_ = connect_local(port_);
    ASSERT_GE(fd_, 0) << "broker did not come up";
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }

  void send(const Bytes& b) { send_all(fd_, b); }
  // Takes the first packet of this type that arrived or arrives; packets of
  // other types stay queued, since the broker may interleave them.
  Received expect(int type) {
    auto find = [&] {
      for (auto i = got_.begin(); i != got_.end(); ++i)
        if (i->first >> 4 == type) return i;
      return got_.end();
    };
    const bool ok = read_until(
        fd_, 10000,
        [this](const std::uint8_t* d, std::size_t n) {
          parser_.feed(d, n, [this](std::uint8_t first, const std::uint8_t* b, std::size_t len) {
            got_.push_back(Received{first, Bytes(b, b + len)});
            return true;
          });
        },
        [&] { return find() != got_.end(); });
    EXPECT_TRUE(ok) << "no packet of type " << type;
    if (!ok) return Received{0, {}};
    Received r = *find();
    got_.erase(find());
    return r;
  }
  Bytes publish(std::string_view topic, std::string_view payload, int qos, int id) {
    Bytes out;
    EXPECT_TRUE(mqtt::build_publish(topic, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(), qos,
                                    static_cast<std::uint16_t>(id), false, false, &out));
    return out;
  }

  int port_ = 0;
  int fd_ = -1;
  std::unique_ptr<Child> broker_;
  mqtt::Parser parser_{4096};
  std::vector<Received> got_;
};

TEST_F(MqttPeer, SessionWithABroker) {
  Bytes out;
  ASSERT_TRUE(mqtt::build_connect("corvane-test", 30, true, "", "", &out));
  send(out);
  Received connack = expect(mqtt::CONNACK);
  mqtt::Item it = mqtt::decode(connack.first, connack.body.data(), connack.body.size());
  EXPECT_EQ(it.shape, mqtt::Item::CONNACK);
  EXPECT_EQ(it.code, 0);

  ASSERT_TRUE(mqtt::build_subscribe(1, {{"box/a", 0}, {"box/q", 2}}, &out));
  send(out);
  Received suback = expect(mqtt::SUBACK);
  it = mqtt::decode(suback.first, suback.body.data(), suback.body.size());
  EXPECT_EQ(it.id, 1);
  EXPECT_EQ(Bytes(suback.body.begin() + 2, suback.body.end()), hex("00 02"));

  // QoS 0: our own message comes back.
  send(publish("box/a", "zero", 0, 0));
  Received pub = expect(mqtt::PUBLISH);
  it = mqtt::decode(pub.first, pub.body.data(), pub.body.size());
  EXPECT_EQ(std::string(pub.body.begin() + 2, pub.body.begin() + 2 + it.topic_n), "box/a");
  EXPECT_EQ(std::string(pub.body.begin() + it.rest_at, pub.body.end()), "zero");

  // QoS 1 out: the broker acknowledges with our id.
  send(publish("box/a", "one", 1, 7));
  Received ack = expect(mqtt::PUBACK);
  EXPECT_EQ(mqtt::decode(ack.first, ack.body.data(), ack.body.size()).id, 7);
  Received echo = expect(mqtt::PUBLISH);  // granted QoS 0 on box/a
  EXPECT_EQ(echo.first, 0x30);
  EXPECT_EQ(std::string(echo.body.end() - 3, echo.body.end()), "one");

  // QoS 2 out and in: both handshakes, with a payload whose length needs two bytes.
  const std::string big(300, 'q');
  send(publish("box/q", big, 2, 8));
  Received rec = expect(mqtt::PUBREC);
  EXPECT_EQ(mqtt::decode(rec.first, rec.body.data(), rec.body.size()).id, 8);
  send(mqtt::build_ack(mqtt::PUBREL, 8));
  Received comp = expect(mqtt::PUBCOMP);
  EXPECT_EQ(mqtt::decode(comp.first, comp.body.data(), comp.body.size()).id, 8);
  Received incoming = expect(mqtt::PUBLISH);
  it = mqtt::decode(incoming.first, incoming.body.data(), incoming.body.size());
  ASSERT_EQ(it.shape, mqtt::Item::PUBLISH);
  EXPECT_EQ(it.qos, 2);
  EXPECT_EQ(it.rest_n, big.size());
  send(mqtt::build_ack(mqtt::PUBREC, static_cast<std::uint16_t>(it.id)));
  Received rel = expect(mqtt::PUBREL);
  EXPECT_EQ(rel.first, 0x62);
  send(mqtt::build_ack(mqtt::PUBCOMP, static_cast<std::uint16_t>(it.id)));

  // A payload beyond 16 bits is encoded whole: the broker takes it and keeps
  // the session (a cut length would break the stream and the connection).
  send(publish("elsewhere", std::string(70000, 'x'), 0, 0));
  ASSERT_TRUE(mqtt::build_packet(0xC0, nullptr, 0, &out));
  send(out);
  expect(mqtt::PINGRESP);

  ASSERT_TRUE(mqtt::build_unsubscribe(9, {"box/a"}, &out));
  send(out);
  Received unsuback = expect(mqtt::UNSUBACK);
  EXPECT_EQ(mqtt::decode(unsuback.first, unsuback.body.data(), unsuback.body.size()).id, 9);

  ASSERT_TRUE(mqtt::build_packet(0xE0, nullptr, 0, &out));
  send(out);
  // After DISCONNECT the broker closes the connection.
  std::uint8_t b;
  pollfd p{fd_, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  EXPECT_EQ(read(fd_, &b, 1), 0);
}

TEST_F(MqttPeer, PasswordWithoutUserNameAndAMessageLargerThanTheParser) {
  // A password alone used to go without the user-name flag; the broker then
  // closed the connection instead of answering.
  Bytes out;
  ASSERT_TRUE(mqtt::build_connect("corvane-pw", 30, true, "", "s3cret", &out));
  send(out);
  EXPECT_EQ(expect(mqtt::CONNACK).first, 0x20);

  ASSERT_TRUE(mqtt::build_subscribe(1, {{"big", 0}}, &out));
  send(out);
  expect(mqtt::SUBACK);
  // 8.9 KB through a 4096-byte parser: skipped whole, and what follows is found.
  std::string payload;
  while (payload.size() < 8900) payload += "\xD0\x00\x30\x02zz";
  send(publish("big", payload, 0, 0));
  send(publish("big", "after", 0, 0));
  Received next = expect(mqtt::PUBLISH);
  EXPECT_EQ(std::string(next.body.end() - 5, next.body.end()), "after");
  EXPECT_TRUE(got_.empty()) << got_.size() << " packets made up of the skipped body";
}

// ---- HTTP -------------------------------------------------------------------

TEST(HttpPeer, ContentLengthAndChunkedPagesFromALocalServer) {
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  const int port = free_port();
  Child server({python_program(), "-c", HTTP_TEST_SERVER, std::to_string(port)});
  ASSERT_TRUE(server.running());
  const int fd = connect_local(port);
  ASSERT_GE(fd, 0);

  http::Parser parser(1024 + 2);
  http::HeaderList headers;
  struct Page {
    int code;
    bool has_body;
    std::string body;
    bool cut;
  };
  std::vector<Page> pages;
  auto fetch = [&](const char* uri) {
    send_all(fd, http::build_request("GET", "127.0.0.1", uri, "", "", true));
    const std::size_t before = pages.size();
    return read_until(
        fd, 10000,
        [&](const std::uint8_t* d, std::size_t n) {
          parser.feed(d, n, &headers, [&](int code, const std::string* body) {
            pages.push_back(Page{code, body != nullptr, body ? *body : "", parser.body_cut()});
            return true;
          });
        },
        [&] { return pages.size() > before; });
  };

  ASSERT_TRUE(fetch("/len"));
  EXPECT_EQ(pages.back().code, 200);
  EXPECT_EQ(pages.back().body, "hello, box");
  EXPECT_EQ(headers.number("Content-Length"), 10);
  EXPECT_EQ(headers.find("Content-Type")->text, "text/plain");

  // The server flushes each chunk: the body is whole only with the last one.
  ASSERT_TRUE(fetch("/chunked"));
  EXPECT_EQ(pages.back().code, 200);
  EXPECT_EQ(pages.back().body, "first part, second");

  // All on the same connection: each answer is framed as the server framed it.
  ASSERT_TRUE(fetch("/hints"));  // 103 and 200 in one write: the 200 counts
  EXPECT_EQ(pages.back().code, 200);
  EXPECT_EQ(pages.back().body, "ok");
  ASSERT_TRUE(fetch("/304"));  // announces 784 bytes, sends none
  EXPECT_EQ(pages.back().code, 304);
  EXPECT_FALSE(pages.back().has_body);
  ASSERT_TRUE(fetch("/png"));  // zero bytes inside
  ASSERT_EQ(pages.back().body.size(), 784u);
  EXPECT_EQ(static_cast<unsigned char>(pages.back().body[255]), 255);
  EXPECT_EQ(pages.back().body.substr(768), std::string(16, '\0'));
  ASSERT_TRUE(fetch("/ext"));
  EXPECT_EQ(pages.back().body, "hello");
  ASSERT_TRUE(fetch("/big"));  // 5000 bytes through a 1024-byte parser: cut, and said so
  EXPECT_TRUE(pages.back().cut);
  EXPECT_EQ(pages.back().body, std::string(pages.back().body.size(), 'b'));
  ASSERT_TRUE(fetch("/len"));  // and the connection's next answer is whole
  EXPECT_EQ(pages.back().body, "hello, box");
  EXPECT_FALSE(pages.back().cut);
  close(fd);
}

// ---- Modbus RTU ---------------------------------------------------------------

TEST(ModbusPeer, LibmodbusReadsHoldingRegistersFromOurSlave) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  termios raw{};
  tcgetattr(master, &raw);
  cfmakeraw(&raw);
  tcsetattr(master, TCSANOW, &raw);

  // libmodbus is the master on the pty's slave side, in its own thread.
  std::vector<std::uint16_t> read_back(4, 0);
  int read_count = -1;
  std::thread client([&] { read_count = libmodbus_read_holding(slave_name, 9600, 0x0010, 3, 1, &read_back); });

  // Our side answers one request with registers 0x1234, 0, 0xFFFF, 42.
  modbus::Parser parser(256);
  bool answered = false;
  std::uint16_t start = 0, count = 0;
  read_until(
      master, 10000,
      [&](const std::uint8_t* d, std::size_t n) {
        parser.feed(d, n, 1, [&](std::uint8_t addr, std::uint8_t cmd, const std::uint8_t* body, std::size_t len) {
          if (addr != 17 || cmd != 3 || len != 4) return true;
          start = static_cast<std::uint16_t>(body[0] << 8 | body[1]);
          count = static_cast<std::uint16_t>(body[2] << 8 | body[3]);
          const Bytes regs = hex("12 34 00 00 FF FF 00 2A");
          send_all(master, modbus::build_data(17, 3, regs.data(), regs.size()));
          answered = true;
          return true;
        });
      },
      [&] { return answered; });
  client.join();
  close(master);
  EXPECT_TRUE(answered);
  EXPECT_EQ(start, 0x0010);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(read_count, 4);
  EXPECT_EQ(read_back, (std::vector<std::uint16_t>{0x1234, 0, 0xFFFF, 42}));
}
