// Net as scripts see it, with peers on loopback served by the test thread.
#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <memory>
#include <vector>

#include "io_script_run.h"

using namespace corvane;
using namespace corvane::io_test;

namespace {

// Echoes every connection's bytes back (and hangs up after the echo when
// asked to); counts what it received.
struct EchoServer {
  QTcpServer server;
  std::vector<QTcpSocket*> peers;
  // When set, each peer hangs up right after echoing what it read, so a script sees CONN_CLOSE
  // after its RECV.
  bool hang_up = false;
  // Total bytes read over all peers; the stop test polls it to know a transfer is well under way.
  std::size_t received = 0;
  EchoServer() {
    // Port 0 lets the system choose a free port, which port() then reports for splicing into
    // script text.
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      // One newConnection signal may stand for several connections, so all pending ones are taken.
      while (QTcpSocket* c = server.nextPendingConnection()) {
        peers.push_back(c);
        QObject::connect(c, &QTcpSocket::readyRead, [this, c] {
          const QByteArray got = c->readAll();
          received += static_cast<std::size_t>(got.size());
          c->write(got);
          if (hang_up) c->disconnectFromHost();
        });
      }
    });
  }
  int connected() const {
    int n = 0;
    // The comparison adds 1 per peer still in ConnectedState and 0 otherwise.
    for (QTcpSocket* p : peers) n += p->state() == QAbstractSocket::ConnectedState;
    return n;
  }
  std::string port() const { return std::to_string(server.serverPort()); }
};

// Returns the whole rest of the log from the first match of begin, not just one line, or "" when
// begin never occurs; expectations therefore include the closing "SCRIPT END" line.
std::string first_line_after(const std::string& log, const std::string& begin) {
  auto at = log.find(begin);
  return at == std::string::npos ? "" : log.substr(at);
}

}  // namespace

TEST(NetModule, ArgumentMessages) {
  // Each pair is a script and the error message it should end with.
  const ErrorCase cases[] = {
      {"Net.connect(4, 'a', 1)", "invalid socket id."},
      {"Net.connect(-1, 'a', 1)", "invalid socket id."},
      {"Net.connect()", "missing argument socket"},
      {"Net.connect('0', 'a', 1)", "socket should be a number, string given"},
      {"Net.connect(0, 5, 1)", "server should be a string, number given"},
      {"Net.connect(0, 'a')", "missing argument port"},
      {"Net.connect(0, '', 1)", "need server address."},
      {"Net.connect(0, 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 1)",
       "server address is too long."},
      {"Net.tcp(0, 'a', 0)", "invalid port."},
      {"Net.tcp(0, 'a', 65536)", "invalid port."},
      {"Net.connect(0, 'a', 1, 5)", "argument 4 should be a string."},
      {"Net.send(0)", "missing argument 2"},
      {"Net.send(0, 5)", "argument 2 should be a string or bytes."},
      {"Net.close(9)", "invalid socket id."},
      {"Net.isConnected(4)", "invalid socket id."},
      {"Net.init('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')", "ap is too long."},
      {"Net.init('', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')", "username is too long."},
      {"Net.init('', '', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')", "password is too long."},
      {"Net.updateFW(1, 2)", "url should be a string, number given"},
      {"Net.updateJS('u')", "missing argument crc"},
  };
  ScriptRun r;
  expect_errors(r, cases);
  // 64 characters and a 32-character access point are fine.
  const std::string ok = r.run(
      "Net.init('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa');\n"
      "Net.connect(0, 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 65535, 'nope');\n"
      "print('ok');\n");
  EXPECT_EQ(error_line(ok), "");
  // print separates arguments with spaces and ends each line with a space before "\r\n".
  EXPECT_NE(ok.find("ok \r\n"), std::string::npos);
}

TEST(NetModule, FixedAnswersAndCallsWithoutSockets) {
  ScriptRun r;
  const std::string log = r.run(
      "print(Net.csq(), Net.ip(), Net.isConnected(0), Net.recvExpired(1), Net.sendExpired(2), Net.syncTime());\n"
      "print(Net.ERROR, Net.READY, Net.CONN_OK, Net.CONN_FAIL, Net.CONN_CLOSE, Net.SEND_OK, Net.SEND_FAIL, Net.RECV, "
      "Net.TIME);\n"
      // Before init there are no sockets: the calls report failure as events.
      "Net.connect(1, 'localhost', 9);\n"
      "Net.tcp(2, 'localhost', 9);\n"
      "Net.send(3, 'x');\n"
      "Net.close(0);\n"
      "for (var i = 0; i < 3; i++) { var ev = Event.get(); print(ev.msg, ev.event, ev.id); }\n"
      "Net.init();\n"
      "Net.shutdown();\n"
      "Net.send(0, 'y');\n"
      "var ev = Event.get(); print(ev.event, ev.id);\n");
  EXPECT_EQ(first_line_after(log, "31"),
            "31 0.0.0.0 false 0 0 true \r\n"
            "0 1 2 3 4 5 6 7 8 \r\n"
            "2 3 1 \r\n"
            "2 3 2 \r\n"
            "2 6 3 \r\n"
            "6 0 \r\n"
            "SCRIPT END\r\n");
}

TEST(NetModule, TcpEchoRefusedPortAndUdp) {
  EchoServer echo;
  quint16 dead;
  {
    // The probe's port is freed when it leaves scope, so a connect to that port is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    dead = probe.serverPort();
  }
  QUdpSocket udp_peer;
  ASSERT_TRUE(udp_peer.bind(QHostAddress::LocalHost, 0));
  QObject::connect(&udp_peer, &QUdpSocket::readyRead, [&] {
    while (udp_peer.hasPendingDatagrams()) {
      QNetworkDatagram d = udp_peer.receiveDatagram();
      // Replies to the sender with "udp:" in front of its data.
      udp_peer.writeDatagram(d.makeReply("udp:" + d.data()));
    }
  });

  ScriptRun r;
  // The loop skips READY and ends after three endings: a RECV on ids 0 and 2 and a CONN_FAIL on id
  // 1.
  const std::string log = r.run(
      "Net.init();\n"
      "Net.connect(0, 'localhost', " + echo.port() + ");\n"
      "Net.connect(1, '127.0.0.1', " + std::to_string(dead) + ");\n"
      "Net.connect(2, '127.0.0.1', " + std::to_string(udp_peer.localPort()) + ", 'udp');\n"
      "Net.connect(2, '127.0.0.1', 1, 'udp');\n"  // open already: nothing
      "var done = 0;\n"
      "while (done < 3) {\n"
      "  var ev = Event.get();\n"
      "  if (ev.msg != Event.NET_EVENT || ev.event == Net.READY) continue;\n"
      "  if (ev.event == Net.RECV) print(ev.id, 'recv', ev.data.length, ev.data.gets());\n"
      "  else print(ev.id, 'event', ev.event);\n"
      "  if (ev.event == Net.CONN_OK) Net.send(ev.id, 'hello ' + ev.id);\n"
      "  if (ev.event == Net.CONN_FAIL || ev.event == Net.RECV) done++;\n"
      "}\n");
  // Socket by socket, the events come in order.
  auto lines_of = [&](const std::string& prefix) {
    std::string out;
    // Only lines preceded by a newline match; each piece runs from after that newline through its
    // own "\r\n", since the length reaches one past the '\r'.
    for (std::size_t at = 0; (at = log.find("\n" + prefix, at)) != std::string::npos; ++at)
      out += log.substr(at + 1, log.find("\r\n", at) - at + 1);
    return out;
  };
  // CONN_OK (2), SEND_OK (5), then 7 bytes "hello 0"; the UDP reply is 11 bytes, "udp:hello 2",
  // and id 1 only gets CONN_FAIL (3).
  EXPECT_EQ(lines_of("0 "), "0 event 2 \r\n0 event 5 \r\n0 recv 7 hello 0 \r\n");
  EXPECT_EQ(lines_of("1 "), "1 event 3 \r\n");
  EXPECT_EQ(lines_of("2 "), "2 event 2 \r\n2 event 5 \r\n2 recv 11 udp:hello 2 \r\n");
}

TEST(NetModule, PeerCloseAndReconnect) {
  EchoServer echo;
  echo.hang_up = true;
  ScriptRun r;
  const std::string log = r.run(
      "Net.init();\n"
      "Net.connect(0, '127.0.0.1', " + echo.port() + ");\n"
      "var closes = 0;\n"
      "while (closes < 2) {\n"
      "  var ev = Event.get();\n"
      "  if (ev.msg != Event.NET_EVENT || ev.event == Net.READY) continue;\n"
      "  print('event', ev.event);\n"
      "  if (ev.event == Net.CONN_OK) Net.send(0, 'bye');\n"
      "  if (ev.event == Net.CONN_CLOSE) {\n"
      "    closes++;\n"
      "    Net.send(0, 'x');\n"
      "    Net.connect(0, '127.0.0.1', " + echo.port() + ");\n"
      "  }\n"
      "}\n");
  // Connected, sent, echoed, closed by the peer; then the send on the closed
  // socket fails and the same id connects again.
  const std::string round = "event 2 \r\nevent 5 \r\nevent 7 \r\nevent 4 \r\n";
  // After each CONN_CLOSE (4) the send gives SEND_FAIL (6) before the reconnect; the loop ends at
  // the second close, so the round shows twice.
  EXPECT_EQ(first_line_after(log, "event"), round + "event 6 \r\n" + round + "SCRIPT END\r\n");
}

TEST(NetModule, StopDuringATransferClosesTheSockets) {
  EchoServer echo;
  ScriptRun r;
  bool stopped = false;
  // The script sends a 60000-byte chunk on each CONN_OK and SEND_OK and never ends by itself.
  const std::string log = r.run(
      "Net.init();\n"
      "Net.connect(0, '127.0.0.1', " + echo.port() + ");\n"
      "Net.connect(1, '127.0.0.1', " + echo.port() + ");\n"
      "var chunk = Bytes.create(60000);\n"
      "while (true) {\n"
      "  var ev = Event.get();\n"
      "  if (ev.msg == Event.NET_EVENT && (ev.event == Net.CONN_OK || ev.event == Net.SEND_OK)) Net.send(ev.id, chunk);\n"
      "}\n",
      10000, [&] {
        // Stops only once both connections are up and over 2,000,000 bytes have been echoed; the
        // flag keeps stop from being called twice.
        if (!stopped && echo.connected() == 2 && echo.received > 2000000) {
          stopped = true;
          r.core.stop();
        }
      });
  EXPECT_TRUE(stopped);
  // Stopping the core ends the run with this error line.
  EXPECT_EQ(error_line(log), "User canceled");
  // Within 5000 ms every server-side peer must leave ConnectedState, showing the script's sockets
  // were closed.
  EXPECT_TRUE(pump_until([&] { return echo.connected() == 0; }, 5000));
}

TEST(NetModule, InitStartsTheReadyTimer) {
  ScriptRun r;
  const std::string log = r.run(
      "Net.init();\n"
      "var ev = Event.get();\n"
      "print(ev.msg, ev.event, typeof ev.id);\n",
      15000);
  // The first event after init is a net event (msg 2) with event 1, READY, and no id; run is given
  // 15000 here, more than the other runs.
  EXPECT_NE(log.find("2 1 undefined \r\n"), std::string::npos) << log;
}
