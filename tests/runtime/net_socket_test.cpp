// CBoxSocket against real peers on loopback. The test thread plays the
// script thread: it runs the event loop while it waits for net events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/box_socket.h"
#include "runtime/device_event.h"
#include "runtime/run_stream.h"
#include "io_script_run.h"

using namespace corvane;
using corvane::io_test::pump_until;

namespace {

struct NetEvent {
  int event;
  int id;
  std::string data;
};

struct Events {
  std::vector<NetEvent> list;
  CBoxSocket::Poster poster() {
    return [this](int ev, int id, const char* d, std::size_t n) { list.push_back({ev, id, std::string(d ? d : "", n)}); };
  }
  int count(int ev) const {
    int c = 0;
    for (auto& e : list) c += e.event == ev;
    return c;
  }
  std::string received() const {
    std::string s;
    for (auto& e : list)
      if (e.event == NET_RECV) s += e.data;
    return s;
  }
};

std::string pattern(std::size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) ^ (i >> 8));
  return s;
}

// A TCP server that hands over its first connection.
struct Server {
  QTcpServer server;
  QTcpSocket* peer = nullptr;
  Server() { EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }
  quint16 port() const { return server.serverPort(); }
  bool accept() {
    return pump_until([&] {
      if (!peer && server.hasPendingConnections()) peer = server.nextPendingConnection();
      return peer != nullptr;
    });
  }
};

// A socket connected to the server, its CONN_OK seen.
std::unique_ptr<CBoxSocket> connect_to(Server& srv, Events& ev, int id) {
  auto s = std::make_unique<CBoxSocket>(id, ev.poster());
  s->open_tcp(QStringLiteral("127.0.0.1"), srv.port());
  EXPECT_TRUE(s->is_open());
  EXPECT_TRUE(srv.accept());
  EXPECT_TRUE(pump_until([&] { return ev.count(NET_CONN_OK) == 1; }));
  return s;
}

}  // namespace

TEST(NetSocket, TcpConnectEchoPiecesAndPeerClose) {
  Server srv;
  Events ev;
  auto sock = connect_to(srv, ev, 2);
  CBoxSocket& s = *sock;
  ASSERT_TRUE(srv.peer);
  EXPECT_EQ(ev.list[0].id, 2);

  s.send("ping", 4);
  ASSERT_TRUE(pump_until([&] { return ev.count(NET_SEND_OK) == 1 && srv.peer->bytesAvailable() >= 4; }));
  EXPECT_EQ(srv.peer->readAll(), QByteArray("ping"));
  // An empty send is reported once: at once when nothing is on its way,
  // else after the send before it.
  s.send("", 0);
  EXPECT_EQ(ev.count(NET_SEND_OK), 2);
  const std::string half = pattern(100000);
  s.send(half.data(), half.size());
  s.send("", 0);
  ASSERT_TRUE(pump_until([&] { return ev.count(NET_SEND_OK) == 4; }));
  EXPECT_EQ(ev.count(NET_SEND_FAIL), 0);
  ASSERT_TRUE(pump_until([&] { return srv.peer->bytesAvailable() >= 100000; }));
  EXPECT_EQ(srv.peer->readAll().size(), 100000);

  // 600 bytes in one read come as 256 + 256 + 88.
  const std::string block = pattern(600);
  srv.peer->write(block.data(), 600);
  srv.peer->flush();
  ASSERT_TRUE(pump_until([&] { return ev.received().size() == 600; }));
  std::vector<std::size_t> sizes;
  for (auto& e : ev.list)
    if (e.event == NET_RECV) sizes.push_back(e.data.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{256, 256, 88}));
  EXPECT_EQ(ev.received(), block);

  // What the peer sends just before closing arrives before CONN_CLOSE.
  srv.peer->write("bye", 3);
  srv.peer->flush();
  srv.peer->disconnectFromHost();
  ASSERT_TRUE(pump_until([&] { return ev.count(NET_CONN_CLOSE) == 1; }));
  EXPECT_EQ(ev.list[ev.list.size() - 2].data, "bye");
  EXPECT_FALSE(s.is_open());
  s.send("late", 4);
  EXPECT_EQ(ev.list.back().event, NET_SEND_FAIL);
}

// A run observer (what a trace hangs on) sees every socket happening once,
// with its bytes; a local close and a peer's close both count.
TEST(NetSocket, ObserverSeesConnectSendReceiveClose) {
  struct Seen : RunObserver {
    std::vector<std::string> list;
    void net(int socket, NetWhat what, const char* data, std::size_t n) override {
      static const char* names[] = {"connect", "send", "recv", "close"};
      list.push_back(std::to_string(socket) + " " + names[what] + " " + std::string(data ? data : "", n));
    }
  } seen;
  RunStream stream;
  stream.subscribe(&seen);
  Server srv;
  Events ev;
  auto sock = connect_to(srv, ev, 1);
  sock->send("ping", 4);
  ASSERT_TRUE(pump_until([&] { return srv.peer->bytesAvailable() >= 4; }));
  srv.peer->write("pong", 4);
  srv.peer->flush();
  ASSERT_TRUE(pump_until([&] { return ev.received() == "pong"; }));
  srv.peer->disconnectFromHost();
  ASSERT_TRUE(pump_until([&] { return ev.count(NET_CONN_CLOSE) == 1; }));
  sock->open_udp(QStringLiteral("127.0.0.1"), srv.port());
  sock->close();
  stream.unsubscribe(&seen);
  const std::string to = "127.0.0.1:" + std::to_string(srv.port());
  EXPECT_EQ(seen.list, (std::vector<std::string>{"1 connect " + to, "1 send ping", "1 recv pong", "1 close ",
                                                 "1 connect " + to, "1 close "}));
}

TEST(NetSocket, RefusedAndNamedHosts) {
  // A port nobody listens on: take one and release it.
  quint16 dead;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    dead = probe.serverPort();
  }
  Events ev;
  CBoxSocket refused(0, ev.poster());
  refused.open_tcp(QStringLiteral("127.0.0.1"), dead);
  refused.send("x", 1);  // still connecting: not sendable
  ASSERT_TRUE(pump_until([&] { return ev.count(NET_CONN_FAIL) == 1; }));
  EXPECT_EQ(ev.list[0].event, NET_SEND_FAIL);
  EXPECT_TRUE(refused.is_open());  // taken until close, as on the box
  refused.send("x", 1);
  EXPECT_EQ(ev.count(NET_SEND_FAIL), 2);
  refused.close();
  EXPECT_FALSE(refused.is_open());

  Server srv;
  Events named;
  CBoxSocket s(1, named.poster());
  s.open_tcp(QStringLiteral("localhost"), srv.port());
  ASSERT_TRUE(srv.accept());
  ASSERT_TRUE(pump_until([&] { return named.count(NET_CONN_OK) == 1; }));
}

TEST(NetSocket, UdpCreateEchoAndReplyToLastSender) {
  QUdpSocket first, second;
  ASSERT_TRUE(first.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  // The second sender has another address but the same port (the box keeps
  // the port given to connect and replaces only the address).
  ASSERT_TRUE(second.bind(QHostAddress(QStringLiteral("127.0.0.2")), first.localPort()));

  Events ev;
  CBoxSocket s(3, ev.poster());
  s.open_udp(QStringLiteral("127.0.0.1"), first.localPort());
  ASSERT_EQ(ev.list.size(), 1u);
  EXPECT_EQ(ev.list[0].event, NET_CONN_OK);  // at once

  // A datagram the host cannot carry is refused whole, never cut.
  const std::string too_big = pattern(70000);
  s.send(too_big.data(), too_big.size());
  EXPECT_EQ(ev.list.back().event, NET_SEND_FAIL);
  s.send("", 0);  // an empty datagram is a send like any other
  EXPECT_EQ(ev.list.back().event, NET_SEND_OK);
  ASSERT_TRUE(pump_until([&] { return first.hasPendingDatagrams(); }));
  EXPECT_EQ(first.receiveDatagram().data().size(), 0);
  s.send("one", 3);
  EXPECT_EQ(ev.list.back().event, NET_SEND_OK);
  ASSERT_TRUE(pump_until([&] { return first.hasPendingDatagrams(); }));
  const QNetworkDatagram got = first.receiveDatagram();
  EXPECT_EQ(got.data(), QByteArray("one"));

  const std::string big = pattern(300);
  second.writeDatagram(big.data(), 300, got.senderAddress(), static_cast<quint16>(got.senderPort()));
  ASSERT_TRUE(pump_until([&] { return ev.received().size() == 300; }));
  EXPECT_EQ(ev.received(), big);
  EXPECT_EQ(ev.list[ev.list.size() - 2].data.size(), 256u);

  s.send("two", 3);
  ASSERT_TRUE(pump_until([&] { return second.hasPendingDatagrams(); }));
  EXPECT_EQ(second.receiveDatagram().data(), QByteArray("two"));
  EXPECT_FALSE(first.hasPendingDatagrams());
}

TEST(NetSocket, SlowReaderGetsEverySendWholeAndInOrder) {
  // A plain blocking peer on its own thread that reads slowly.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  ::listen(listener, 1);

  // Sends of many sizes, among them two beyond 16-bit lengths.
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 40; ++i) sizes.push_back(1 + static_cast<std::size_t>(i) * 997);
  sizes.push_back(65536);
  sizes.push_back(200000);
  std::string expected;
  for (std::size_t i = 0; i < sizes.size(); ++i) expected += pattern(sizes[i], static_cast<int>(i));
  ASSERT_GT(expected.size(), 1000000u);

  std::string got;
  std::thread reader([&] {
    const int c = ::accept(listener, nullptr, nullptr);
    char buf[8192];
    for (ssize_t r; (r = ::read(c, buf, sizeof buf)) > 0;) {
      got.append(buf, static_cast<std::size_t>(r));
      usleep(100);
    }
    ::close(c);
  });

  Events ev;
  auto s = std::make_unique<CBoxSocket>(0, ev.poster());
  s->open_tcp(QStringLiteral("127.0.0.1"), ntohs(addr.sin_port));
  ASSERT_TRUE(pump_until([&] { return ev.count(NET_CONN_OK) == 1; }));
  std::size_t offset = 0;
  for (std::size_t size : sizes) {
    s->send(expected.data() + offset, size);
    offset += size;
  }
  EXPECT_GT(s->unsent_bytes(), 0u);  // the peer cannot have taken it all yet
  ASSERT_TRUE(pump_until([&] { return ev.count(NET_SEND_OK) == static_cast<int>(sizes.size()); }, 30000));
  EXPECT_EQ(ev.count(NET_SEND_FAIL), 0);
  EXPECT_EQ(s->unsent_bytes(), 0u);
  s.reset();  // closes: the reader sees the end
  reader.join();
  ::close(listener);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST(NetSocket, SendsCutOffByThePeerFailExactlyOnce) {
  Server srv;
  Events ev;
  auto s = connect_to(srv, ev, 1);
  ASSERT_TRUE(srv.peer);
  srv.peer->setReadBufferSize(1);
  const std::string chunk = pattern(1 << 20);
  const int sends = 8;
  for (int i = 0; i < sends; ++i) s->send(chunk.data(), chunk.size());
  srv.peer->abort();  // the peer vanishes with data still on its way
  ASSERT_TRUE(pump_until([&] { return ev.count(NET_CONN_CLOSE) == 1; }));
  EXPECT_EQ(ev.count(NET_SEND_OK) + ev.count(NET_SEND_FAIL), sends);
  EXPECT_GT(ev.count(NET_SEND_FAIL), 0);
  EXPECT_EQ(ev.list.back().event, NET_CONN_CLOSE);
}

TEST(NetSocket, DestroyingIsSilent) {
  Server srv;
  Events ev;
  auto s = connect_to(srv, ev, 0);
  ASSERT_TRUE(srv.peer);
  const std::string chunk = pattern(1 << 20);
  s->send(chunk.data(), chunk.size());
  s.reset();
  const std::size_t before = ev.list.size();
  ASSERT_TRUE(pump_until([&] { return srv.peer->state() != QAbstractSocket::ConnectedState; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(ev.list.size(), before);
}
