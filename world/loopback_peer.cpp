#include "world/loopback_peer.h"

#include <QTcpSocket>

#include <algorithm>

#include "world/world_model.h"

namespace corvane {

// One host program's connection: what it sends goes to the model as if a box
// socket had sent it, what the model says goes back on the socket.
class LoopbackPeer::HostClient : public PeerEnd {
 public:
  HostClient(LoopbackPeer& owner, QTcpSocket* socket) : socket_(socket) {
    socket_->setParent(nullptr);
    link_ = owner.peer_.accept(this);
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

LoopbackPeer::LoopbackPeer(PeerModel& peer) : peer_(peer) {
  QObject::connect(&server_, &QTcpServer::newConnection, [this] { take_pending(); });
}

LoopbackPeer::~LoopbackPeer() { clients_.clear(); }

bool LoopbackPeer::listen(std::string* why) {
  if (server_.listen(QHostAddress::LocalHost, peer_.port)) return true;
  *why = server_.errorString().toStdString();
  return false;
}

void LoopbackPeer::take_pending() {
  while (QTcpSocket* s = server_.nextPendingConnection()) clients_.push_back(std::make_unique<HostClient>(*this, s));
}

void LoopbackPeer::forget_later(HostClient* client) {
  QMetaObject::invokeMethod(
      &server_, [this, client] { std::erase_if(clients_, [client](const auto& c) { return c.get() == client; }); },
      Qt::QueuedConnection);
}

}  // namespace corvane
