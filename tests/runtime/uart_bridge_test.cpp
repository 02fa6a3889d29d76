// The serial bridge over pseudo-terminals: the test holds the master end,
// the bridge opens the slave path as its host port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "runtime/serial_bridge.h"
#include "runtime/virtual_port.h"

using namespace corvane;

namespace {

struct Pty {
  int master = -1;
  QString path;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    path = QString::fromLocal8Bit(ptsname(master));
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() { hang_up(); }
  void hang_up() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  void write(const std::string& s) const {
    std::size_t done = 0;
    while (done < s.size()) {
      ssize_t w = ::write(master, s.data() + done, s.size() - done);
      if (w > 0) done += static_cast<std::size_t>(w);
      else usleep(1000);
    }
  }
  // Reads until `n` bytes came or `ms` passed.
  std::string read(std::size_t n, int ms = 2000) const { return read_fd(master, n, ms); }
  termios settings() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
  }
  static std::string read_fd(int fd, std::size_t n, int ms) {
    std::string got;
    QElapsedTimer clock;
    clock.start();
    char buf[4096];
    while (got.size() < n && clock.elapsed() < ms) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r > 0) got.append(buf, static_cast<std::size_t>(r));
      }
    }
    return got;
  }
};

// Collects what the bridge hands over, as the script thread would get it.
struct Received {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<int, std::string>> events;

  SerialSink sink() {
    return [this](int uart, const char* d, std::size_t n) {
      std::lock_guard lock(m);
      events.emplace_back(uart, std::string(d, n));
      cv.notify_all();
    };
  }
  // Waits until the events hold `bytes` bytes in all (or time runs out).
  std::string wait_bytes(std::size_t bytes, int ms = 3000) {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return total() >= bytes; });
    std::string all;
    for (auto& e : events) all += e.second;
    return all;
  }
  std::size_t total() const {
    std::size_t t = 0;
    for (auto& e : events) t += e.second.size();
    return t;
  }
  std::size_t count() {
    std::lock_guard lock(m);
    return events.size();
  }
};

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

}  // namespace

TEST(UartSettings, CodesMapToHostSettings) {
  struct Case {
    int parity, stop, wlen;
    LineParity host_parity;
    LineStopBits host_stop;
    int data_bits;
  } cases[] = {
      {UART_NOPE, UART_STOP1, UART_WLEN8B, LineParity::none, LineStopBits::one, 8},
      {UART_EVEN, UART_STOP1, UART_WLEN9B, LineParity::even, LineStopBits::one, 8},
      {UART_EVEN, UART_STOP1, UART_WLEN8B, LineParity::even, LineStopBits::one, 7},
      {UART_ODD, UART_STOP0_5, UART_WLEN8B, LineParity::odd, LineStopBits::one, 7},
      {UART_NOPE, UART_STOP2, UART_WLEN8B, LineParity::none, LineStopBits::two, 8},
      {UART_NOPE, UART_STOP1_5, UART_WLEN9B, LineParity::none, LineStopBits::two, 9},
  };
  for (const Case& c : cases) {
    SerialSettings s = map_line_settings(9600, c.parity, c.stop, c.wlen);
    EXPECT_EQ(s.baud, 9600u);
    EXPECT_EQ(s.parity, c.host_parity) << c.parity;
    EXPECT_EQ(s.stop_bits, c.host_stop) << c.stop;
    EXPECT_EQ(s.data_bits, c.data_bits) << c.parity << " " << c.wlen;
  }
}

TEST(UartBridge, SendsAndReceivesInPollPeriods) {
  Pty pty;
  Received rx;
  SerialBridge bridge(2, rx.sink());
  ASSERT_TRUE(bridge.open(pty.path, SerialSettings{}));
  EXPECT_TRUE(bridge.is_open());

  bridge.send("hello\x00\xff", 7);
  EXPECT_EQ(pty.read(7), std::string("hello\x00\xff", 7));
  // Beyond a 16-bit length nothing is cut: all of it goes out while the
  // other end keeps reading.
  const std::string big = pattern(70000);
  std::string far_end;
  std::thread reader([&] { far_end = pty.read(big.size(), 10000); });
  bridge.send(big.data(), big.size());
  reader.join();
  EXPECT_TRUE(far_end == big);

  // A few bytes written together come as one event carrying the UART number.
  pty.write("abc");
  EXPECT_EQ(rx.wait_bytes(3), "abc");
  ASSERT_EQ(rx.count(), 1u);
  EXPECT_EQ(rx.events[0].first, 2);

  // A burst of 3 KB arrives whole and in order, no event above 1028 bytes.
  const std::string burst = pattern(3000);
  pty.write(burst);
  EXPECT_EQ(rx.wait_bytes(3003), "abc" + burst);
  std::lock_guard lock(rx.m);
  EXPECT_GE(rx.events.size(), 4u);
  for (auto& e : rx.events) EXPECT_LE(e.second.size(), UART_RECV_MAX);
}

// A pty keeps baud rate, odd/even and stop bits but forces 8 data bits and
// clears the parity enable, so only those three can be seen here.
TEST(UartBridge, AppliesLineSettingsAndReopens) {
  Pty pty;
  Received rx;
  SerialBridge bridge(1, rx.sink());
  ASSERT_TRUE(bridge.open(pty.path, map_line_settings(9600, UART_EVEN, UART_STOP1, UART_WLEN9B)));
  termios t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_FALSE(t.c_cflag & PARODD);
  EXPECT_FALSE(t.c_cflag & CSTOPB);

  // A second open of the same bridge closes and reopens with the new settings.
  ASSERT_TRUE(bridge.open(pty.path, map_line_settings(19200, UART_ODD, UART_STOP2, UART_WLEN8B)));
  t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_TRUE(t.c_cflag & PARODD);
  EXPECT_TRUE(t.c_cflag & CSTOPB);

  ASSERT_TRUE(bridge.open(pty.path, map_line_settings(4800, UART_NOPE, UART_STOP1_5, UART_WLEN9B)));
  t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), B4800);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(bridge.is_open());
  pty.write("ok");
  EXPECT_EQ(rx.wait_bytes(2), "ok");
}

TEST(UartBridge, MissingPortFailsAfterTheOpenWaitAndStaysSilent) {
  Received rx;
  SerialBridge bridge(1, rx.sink());
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(bridge.open(QStringLiteral("/dev/corvane-no-such-port"), SerialSettings{}));
  EXPECT_GE(clock.elapsed(), SERIAL_OPEN_WAIT_MS - 50);
  EXPECT_FALSE(bridge.is_open());
  bridge.send("x", 1);  // swallowed
  bridge.close();
}

TEST(UartBridge, SecondBridgeOnTheSamePortStaysSilent) {
  Pty pty;
  Received rx1, rx2;
  SerialBridge first(1, rx1.sink()), second(2, rx2.sink());
  ASSERT_TRUE(first.open(pty.path, SerialSettings{}));
  EXPECT_FALSE(second.open(pty.path, SerialSettings{}));
  second.send("zz", 2);
  pty.write("q");
  EXPECT_EQ(rx1.wait_bytes(1), "q");
  EXPECT_EQ(rx2.count(), 0u);
  EXPECT_EQ(pty.read(1, 300), "");
}

TEST(UartBridge, VanishedPortClosesOnFirstError) {
  auto pty = std::make_unique<Pty>();
  Received rx;
  SerialBridge bridge(1, rx.sink());
  ASSERT_TRUE(bridge.open(pty->path, SerialSettings{}));
  pty->hang_up();
  QElapsedTimer clock;
  clock.start();
  while (bridge.is_open() && clock.elapsed() < 3000) QThread::msleep(20);
  EXPECT_FALSE(bridge.is_open());
  bridge.send("after", 5);  // must not block or crash
  EXPECT_EQ(rx.count(), 0u);
}

TEST(UartBridge, FailuresAreToldNamingTheUartAndThePort) {
  std::mutex m;
  std::vector<std::string> told;
  SerialFault fault = [&](const QString& text) {
    std::lock_guard lock(m);
    told.push_back(text.toStdString());
  };
  auto said = [&](const std::string& what) {
    std::lock_guard lock(m);
    for (const std::string& t : told)
      if (t.find(what) != std::string::npos) return true;
    return false;
  };
  Received rx;
  SerialBridge missing(3, rx.sink(), fault);
  EXPECT_FALSE(missing.open(QStringLiteral("/dev/corvane-no-such-port"), SerialSettings{}));
  EXPECT_TRUE(said("UART3 on /dev/corvane-no-such-port: cannot open it")) << (told.empty() ? "" : told[0]);

  auto pty = std::make_unique<Pty>();
  const std::string path = pty->path.toStdString();
  SerialBridge bridge(1, rx.sink(), fault);
  ASSERT_TRUE(bridge.open(pty->path, SerialSettings{}));
  pty->hang_up();
  QElapsedTimer clock;
  clock.start();
  while (!said("UART1 on " + path + ": the port failed") && clock.elapsed() < 3000) QThread::msleep(20);
  EXPECT_TRUE(said("UART1 on " + path + ": the port failed"));
  EXPECT_FALSE(bridge.is_open());
}

// A lock file as Qt writes it names its holder: another program is said to
// be one, and a lock of this process is another UART of the run.
TEST(UartBridge, LockHolderIsNamed) {
  const QString lock_path = QStringLiteral("/tmp/LCK..corvane-test-locked");
  struct Holder {
    qint64 pid;
    const char* said;
  } const cases[] = {{1, "in use by another program"}, {QCoreApplication::applicationPid(), "already bridged to another UART"}};
  for (const Holder& h : cases) {
    QFile lock(lock_path);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write(QByteArray::number(h.pid) + "\nprogram\nhost\n");
    lock.close();
    const QString text = port_lock_holder(QStringLiteral("/dev/corvane-test-locked"));
    EXPECT_TRUE(text.startsWith(QLatin1String(h.said))) << text.toStdString();
    if (h.pid == 1) EXPECT_TRUE(text.endsWith(QLatin1String("pid 1"))) << text.toStdString();
  }
  QFile::remove(lock_path);
  EXPECT_EQ(port_lock_holder(QStringLiteral("/dev/corvane-test-locked")), QString());
}

TEST(UartBridge, CloseNeverKillsAReaderThatIsSlowToEnd) {
  Pty pty;
  std::atomic<bool> in_sink{false}, sink_done{false};
  SerialBridge bridge(1, [&](int, const char*, std::size_t) {
    in_sink = true;
    QThread::msleep(SERIAL_OPEN_WAIT_MS + 500);
    sink_done = true;
  });
  ASSERT_TRUE(bridge.open(pty.path, SerialSettings{}));
  pty.write("x");
  QElapsedTimer clock;
  clock.start();
  while (!in_sink && clock.elapsed() < 3000) QThread::msleep(10);
  ASSERT_TRUE(in_sink);
  bridge.close();  // the reader is busy in the sink beyond the wait
  EXPECT_FALSE(bridge.is_open());
  while (!sink_done && clock.elapsed() < 6000) QThread::msleep(10);
  EXPECT_TRUE(sink_done);  // it finished its work instead of being killed inside it
}

TEST(UartBridge, SendToAStalledPortReturnsAndThePortStaysUsable) {
  Pty pty;
  Received rx;
  SerialBridge bridge(1, rx.sink());
  ASSERT_TRUE(bridge.open(pty.path, SerialSettings{}));
  const std::string big = pattern(1 << 20);  // far more than the pty holds
  bridge.send(big.data(), big.size());       // nobody reads: gives up instead of hanging
  EXPECT_TRUE(bridge.is_open());
  pty.write("still");
  EXPECT_EQ(rx.wait_bytes(5), "still");
}

TEST(UartBridgeTable, RunStartOpensUart1At115200AndEmptyEntriesAreSilent) {
  Pty pty;
  Received rx;
  SerialBridgeTable table(rx.sink());
  table.start_run({pty.path, QString()});
  EXPECT_EQ(table.size(), 2);
  EXPECT_TRUE(table.is_open(1));
  termios t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), B115200);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));

  table.send(1, "x", 1);
  EXPECT_EQ(pty.read(1), "x");

  EXPECT_FALSE(table.open(2, SerialSettings{}));  // no host port chosen
  table.send(2, "y", 1);
  EXPECT_FALSE(table.open(3, SerialSettings{}));  // beyond the table
  table.close(1);
  EXPECT_FALSE(table.is_open(1));
  table.send(1, "z", 1);
  EXPECT_EQ(pty.read(1, 300), "");

  table.destroy();
  EXPECT_EQ(table.size(), 0);
}

TEST(VirtualPort, CarriesBytesBothWays) {
  QString error;
  auto vp = VirtualPort::create(&error);
  ASSERT_TRUE(vp) << error.toStdString();
  Received rx;
  SerialBridge bridge(1, rx.sink());
  ASSERT_TRUE(bridge.open(vp->bridge_path(), SerialSettings{}));

  const int user = ::open(vp->user_path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(user, 0);
  ASSERT_EQ(::write(user, "ping\n", 5), 5);
  EXPECT_EQ(rx.wait_bytes(5), "ping\n");  // raw: no echo, no line translation
  bridge.send("pong\r\n", 6);
  EXPECT_EQ(Pty::read_fd(user, 6, 2000), "pong\r\n");
  ::close(user);
}

TEST(VirtualPort, AnEndNobodyReadsHoldsUpNeitherTheOtherWayNorTheEnd) {
  QString error;
  auto vp = VirtualPort::create(&error);
  ASSERT_TRUE(vp) << error.toStdString();
  const int bridge = ::open(vp->bridge_path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(bridge, 0);
  // Write toward the user end, which nobody reads, until nothing more is taken.
  const std::string chunk(4096, 'x');
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 1000)
    if (::write(bridge, chunk.data(), chunk.size()) <= 0) QThread::msleep(5);

  const int user = ::open(vp->user_path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(user, 0);
  ASSERT_EQ(::write(user, "ping", 4), 4);
  EXPECT_EQ(Pty::read_fd(bridge, 4, 8000), "ping");
  ::close(user);
  ::close(bridge);

  // The relay must end while the stalled direction still has bytes to give.
  auto destroyed = std::make_shared<std::atomic<bool>>(false);
  std::thread([port = vp.release(), destroyed] {
    delete port;
    *destroyed = true;
  }).detach();
  clock.restart();
  while (!*destroyed && clock.elapsed() < 5000) QThread::msleep(10);
  EXPECT_TRUE(*destroyed);
}
