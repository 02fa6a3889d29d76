// The host network library: the modem's sockets on real TCP and UDP sockets
// of the host, and the world's peers listening on its loopback. Loaded by the runtime when a run first opens a host socket,
// so Qt Network is linked here and nowhere in the runtime.
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>
#include <vector>

#include "runtime/host_socket.h"

namespace corvane {
namespace {

class HostTcp : public HostSocket {
 public:
  HostTcp(const QString& server, std::uint16_t port, HostSocketEnd* end) : end_(end) {
    QObject::connect(&socket_, &QTcpSocket::connected, [this] { end_->host_connected(); });
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { read_all(); });
    QObject::connect(&socket_, &QTcpSocket::bytesWritten,
                     [this](qint64 n) { end_->host_written(static_cast<std::uint64_t>(n)); });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, [this] { end_->host_error(); });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] {
      read_all();  // what arrived before the close comes first
      end_->host_closed();
    });
    socket_.connectToHost(server, port);
  }
  // Silenced first: an abort reports a disconnect the end must not hear.
  ~HostTcp() override {
    socket_.disconnect();
    socket_.abort();
  }

  bool connected() const override { return socket_.state() == QAbstractSocket::ConnectedState; }
  std::int64_t write(const char* data, std::size_t n) override {
    return socket_.write(data, static_cast<qint64>(n));
  }

 private:
  void read_all() {
    char buf[NET_READ_MAX];
    while (socket_.bytesAvailable() > 0) {
      const qint64 r = socket_.read(buf, sizeof buf);
      if (r <= 0) break;
      end_->host_data(buf, static_cast<std::size_t>(r));
    }
  }

  HostSocketEnd* const end_;
  QTcpSocket socket_;
};

class HostUdp : public HostSocket {
 public:
  HostUdp(const QString& server, std::uint16_t port, HostSocketEnd* end) : end_(end), server_(server), port_(port) {}
  ~HostUdp() override {
    socket_.disconnect();
    socket_.abort();
  }

  bool bind() {
    if (!socket_.bind(QHostAddress::AnyIPv4, 0)) return false;
    QObject::connect(&socket_, &QUdpSocket::readyRead, [this] { read_all(); });
    return true;
  }
  bool connected() const override { return true; }
  std::int64_t write(const char* data, std::size_t n) override {
    return resolve_peer() ? socket_.writeDatagram(data, static_cast<qint64>(n), peer_, port_) : -1;
  }

 private:
  // The server as an address, looked up once (the box resolves on send).
  bool resolve_peer() {
    if (!peer_.isNull()) return true;
    QHostAddress a;
    if (a.setAddress(server_)) {
      peer_ = a;
      return true;
    }
    const QHostInfo info = QHostInfo::fromName(server_);
    for (const QHostAddress& h : info.addresses())
      if (h.protocol() == QAbstractSocket::IPv4Protocol) {
        peer_ = h;
        return true;
      }
    return false;
  }

  void read_all() {
    while (socket_.hasPendingDatagrams()) {
      const QNetworkDatagram d = socket_.receiveDatagram(NET_READ_MAX);
      if (!d.isValid()) break;
      // Replies go to whoever spoke last (at the port given to connect).
      if (!d.senderAddress().isNull()) peer_ = d.senderAddress();
      const QByteArray data = d.data();
      end_->host_data(data.constData(), static_cast<std::size_t>(data.size()));
    }
  }

  HostSocketEnd* const end_;
  const QString server_;
  const std::uint16_t port_;
  QHostAddress peer_;
  QUdpSocket socket_;
};

// With `network: real`, programs on the host reach the world's TCP peers as
// well as the box does: each peer listens on the loopback at its port, and a
// host client is one more connection to the same model the box's sockets talk
// to, so a broker has one store and one set of subscriptions whoever
// connects. Lives on the run's script thread, whose event loop serves the
// listening socket and the host clients.
class LoopbackPeer : public HostListener {
 public:
  explicit LoopbackPeer(PeerAccept accept) : accept_(std::move(accept)) {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { take_pending(); });
  }
  ~LoopbackPeer() override { clients_.clear(); }

  bool listen(std::uint16_t port, std::string* why) {
    if (server_.listen(QHostAddress::LocalHost, port)) return true;
    *why = server_.errorString().toStdString();
    return false;
  }

 private:
  // One host program's connection: what it sends goes to the model as if a
  // box socket had sent it, what the model says goes back on the socket.
  class HostClient : public PeerEnd {
   public:
    HostClient(LoopbackPeer& owner, QTcpSocket* socket) : socket_(socket) {
      socket_->setParent(nullptr);
      link_ = owner.accept_(this);
      QObject::connect(socket_.get(), &QTcpSocket::readyRead, [this] {
        const QByteArray bytes = socket_->readAll();
        if (link_) link_->from_box(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      });
      QObject::connect(socket_.get(), &QTcpSocket::disconnected, [this, &owner] { owner.forget_later(this); });
    }
    // The link goes first: the model hears the close, and calls this end no more.
    ~HostClient() { link_.reset(); }

    void peer_connected() override {}
    void peer_refused() override { socket_->abort(); }
    void peer_data(const char* data, std::size_t n) override { socket_->write(data, static_cast<qint64>(n)); }
    void peer_closed() override { socket_->disconnectFromHost(); }

   private:
    std::unique_ptr<QTcpSocket> socket_;
    std::unique_ptr<PeerLink> link_;
  };

  void take_pending() {
    while (QTcpSocket* s = server_.nextPendingConnection()) clients_.push_back(std::make_unique<HostClient>(*this, s));
  }
  // Forgets a client that hung up, later: never inside its own socket's signal.
  void forget_later(HostClient* client) {
    QMetaObject::invokeMethod(
        &server_, [this, client] { std::erase_if(clients_, [client](const auto& c) { return c.get() == client; }); },
        Qt::QueuedConnection);
  }

  const PeerAccept accept_;
  QTcpServer server_;
  std::vector<std::unique_ptr<HostClient>> clients_;
};

std::unique_ptr<HostSocket> open_tcp(const QString& server, std::uint16_t port, HostSocketEnd* end) {
  return std::make_unique<HostTcp>(server, port, end);
}

std::unique_ptr<HostSocket> open_udp(const QString& server, std::uint16_t port, HostSocketEnd* end) {
  auto socket = std::make_unique<HostUdp>(server, port, end);
  if (!socket->bind()) return nullptr;
  return socket;
}

std::unique_ptr<HostListener> listen_loopback(std::uint16_t port, PeerAccept accept, std::string* why) {
  auto listener = std::make_unique<LoopbackPeer>(std::move(accept));
  if (!listener->listen(port, why)) return nullptr;
  return listener;
}

}  // namespace
}  // namespace corvane

extern "C" const corvane::HostNetwork* corvane_host_network() {
  static const corvane::HostNetwork entry{corvane::open_tcp, corvane::open_udp, corvane::listen_loopback};
  return &entry;
}
