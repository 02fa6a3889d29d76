// UART as scripts see it; UART k is bridged to a pty whose master the test holds.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "io_script_run.h"

using namespace corvane;
using namespace corvane::io_test;

namespace {

// Holds the master side of a fresh pseudo-terminal. The bridge under test is given path, the
// slave's name, and every byte read back from the master accumulates in got across drains.
struct Pty {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  QString path;
  std::string got;
  Pty() {
    grantpt(master);
    unlockpt(master);
    path = QString::fromLocal8Bit(ptsname(master));
    // The master is made non-blocking so drain returns as soon as nothing is waiting, instead of
    // stalling the run's polling callback.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() { ::close(master); }
  // Collects whatever the bridge wrote so far.
  void drain() {
    char buf[512];
    // The loop ends on a read of 0 or -1, which includes EAGAIN once the master is empty. Each
    // chunk is appended, so got keeps the whole stream in order.
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  }
  // A short or failed write fails the test here, but the ASSERT only returns from this helper.
  void write(const std::string& s) { ASSERT_EQ(::write(master, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
};

}  // namespace

TEST(UartModule, ArgumentMessages) {
  // Each script must stop with exactly this message. Ports 0, 3, -1 and 5 all get the same text
  // because only ports 1 and 2 exist.
  const ErrorCase cases[] = {
      {"UART.open()", "missing argument port"},
      {"UART.open('1')", "port should be a number, string given"},
      {"UART.open(0)", "invalid uart port."},
      {"UART.open(3)", "invalid uart port."},  // two UARTs configured
      {"UART.close(-1)", "invalid uart port."},
      {"UART.open(1, 9600, 3)", "invalid parity."},
      {"UART.open(1, 9600, 0, 4)", "invalid stopbits."},
      {"UART.open(1, 9600, 0, 0, 2)", "invalid wordlength."},
      {"UART.send(1)", "missing argument 2"},
      {"UART.send(1, 5)", "argument 2 should be a string or bytes."},
      {"UART.send(5, 'x')", "invalid uart port."},
  };
  ScriptRun r;
  expect_errors(r, cases);
  // Codes are cut to 16 bits before the test; ports without a host port stay silent.
  const std::string log = r.run(
      "UART.open(2, 9600, 65536 + UART.ODD, 65536 + UART.STOP2, 65536);\n"
      "UART.send(2, 'nobody');\nUART.close(2);\nUART.close(2);\n"
      "print(UART.NOPE, UART.EVEN, UART.ODD, UART.STOP1, UART.STOP0_5, UART.STOP2, UART.STOP1_5, UART.WLEN8B, "
      "UART.WLEN9B);\n");
  EXPECT_EQ(error_line(log), "");
  // The constants print in the order listed, each followed by a space before the CRLF, so the
  // whole line must match character for character.
  EXPECT_NE(log.find("0 1 2 0 1 2 3 0 1 \r\n"), std::string::npos);
}

TEST(UartModule, Uart1IsOpenAtRunStartAndEchoes) {
  Pty pty;
  ScriptRun r;
  // UART1 is bridged to the pty and UART2 to no host port.
  r.core.set_serial_choices({pty.path, QString()});
  bool answered = false;
  const std::string log = r.run(
      "UART.send(1, 'x');\n"
      "while (true) {\n"
      "  var ev = Event.get();\n"
      "  if (ev.msg != Event.UART_RECV) continue;\n"
      "  print(ev.port, ev.data.gets());\n"
      "  UART.send(ev.port, ev.data);\n"
      "  break;\n"
      "}\n",
      10000, [&] {
        pty.drain();
        // The pty is checked and answered only the first time the script's 'x' arrives, so "hello"
        // is written once. The line speed then shows that UART1 came up at 115200 without any
        // UART.open in the script.
        if (!answered && pty.got == "x") {
          termios t{};
          tcgetattr(pty.master, &t);
          EXPECT_EQ(cfgetospeed(&t), B115200);
          pty.write("hello");
          answered = true;
        }
      });
  pty.drain();
  // 'x' comes from the first send and "hello" from the echo, with nothing between or after.
  EXPECT_EQ(pty.got, "xhello");
  EXPECT_NE(log.find("1 hello \r\n"), std::string::npos) << log;
}

TEST(UartModule, ReopenAndCloseFollowTheScript) {
  Pty pty;
  ScriptRun r;
  r.core.set_serial_choices({QString(), pty.path});
  const std::string log = r.run(
      "UART.send(2, 'a');\n"  // UART2 is not opened at run start
      "UART.open(2, 19200, UART.ODD, UART.STOP2);\n"
      "UART.send(2, 'b');\n"
      "UART.close(2);\n"
      "UART.send(2, 'c');\n"
      "UART.open(2);\n"
      "UART.send(2, Bytes.create('d'));\n"
      "print('done');\n");
  pty.drain();
  // 'a', sent before the open, and 'c', sent after the close, never reach the pty. Reopening with
  // only a port number still passes 'd', and a Bytes value is sent like a string.
  EXPECT_EQ(pty.got, "bd");
  EXPECT_NE(log.find("done \r\n"), std::string::npos);
}
