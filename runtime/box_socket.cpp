#include "runtime/box_socket.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>

#include <vector>

#include "runtime/device_event.h"
#include "runtime/run_observer.h"

namespace corvane {

CBoxSocket::CBoxSocket(int id, Poster post, QObject* parent) : QObject(parent), id_(id), post_(std::move(post)) {}

CBoxSocket::~CBoxSocket() { drop_host_socket(); }

void CBoxSocket::post(int event, const char* data, std::size_t n) {
  if (post_) post_(event, id_, data, n);
}

void CBoxSocket::observe(int what, const char* data, std::size_t n) const {
  if (RunObserver* obs = run_observer()) obs->net(id_, static_cast<RunObserver::NetWhat>(what), data, n);
}

void CBoxSocket::observe_connect(const QString& server, std::uint16_t port) const {
  if (!run_observer()) return;
  const QByteArray to = (server + QLatin1Char(':') + QString::number(port)).toUtf8();
  observe(RunObserver::NET_CONNECT, to.constData(), static_cast<std::size_t>(to.size()));
}

void CBoxSocket::post_pieces(const char* data, std::size_t n) {
  observe(RunObserver::NET_RECV_DATA, data, n);
  while (n > 0) {
    const std::size_t piece = n > NET_RECV_MAX ? NET_RECV_MAX : n;
    post(NET_RECV, data, piece);
    data += piece;
    n -= piece;
  }
}

// Forgets the host socket without a word to the script.
void CBoxSocket::drop_host_socket() {
  if (tcp_) {
    QObject::disconnect(tcp_.get(), nullptr, this, nullptr);
    tcp_->abort();
    tcp_.reset();
  }
  if (udp_socket_) {
    QObject::disconnect(udp_socket_.get(), nullptr, this, nullptr);
    udp_socket_->abort();
    udp_socket_.reset();
  }
  link_.reset();
  pending_.clear();
  open_ = connecting_ = connected_ = false;
}

void CBoxSocket::close() {
  if (open_) observe(RunObserver::NET_CLOSE);
  drop_host_socket();
}

void CBoxSocket::open_udp(const QString& server, std::uint16_t port) {
  drop_host_socket();
  udp_ = true;
  server_ = server;
  port_ = port;
  peer_.clear();
  observe_connect(server, port);
  if (open_in_world(server, port, true)) return;
  udp_socket_ = std::make_unique<QUdpSocket>();
  if (!udp_socket_->bind(QHostAddress::AnyIPv4, 0)) {
    udp_socket_.reset();
    post(NET_CONN_FAIL);
    return;
  }
  connect(udp_socket_.get(), &QUdpSocket::readyRead, this, &CBoxSocket::on_udp_read);
  open_ = true;
  post(NET_CONN_OK);
}

void CBoxSocket::open_tcp(const QString& server, std::uint16_t port) {
  drop_host_socket();
  udp_ = false;
  server_ = server;
  port_ = port;
  observe_connect(server, port);
  if (open_in_world(server, port, false)) return;
  tcp_ = std::make_unique<QTcpSocket>();
  connect(tcp_.get(), &QTcpSocket::connected, this, [this] {
    connecting_ = false;
    connected_ = true;
    post(NET_CONN_OK);
  });
  connect(tcp_.get(), &QTcpSocket::readyRead, this, &CBoxSocket::on_tcp_read);
  connect(tcp_.get(), &QTcpSocket::bytesWritten, this, &CBoxSocket::on_bytes_written);
  connect(tcp_.get(), &QTcpSocket::errorOccurred, this, &CBoxSocket::on_error);
  connect(tcp_.get(), &QTcpSocket::disconnected, this, &CBoxSocket::on_disconnected);
  open_ = true;
  connecting_ = true;
  tcp_->connectToHost(server, port);
}

// ---- sending --------------------------------------------------------------------

// The stored server as an address, looked up once (the box resolves on send).
bool CBoxSocket::resolve_peer() {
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

void CBoxSocket::send(const char* data, std::size_t n) {
  if (!open_) {
    post(NET_SEND_FAIL);
    return;
  }
  // Every accepted send is reported once, an empty one too (a script may
  // wait for its SEND_OK).
  if (n > 0) observe(RunObserver::NET_SEND, data, n);
  if (link_) {
    // A virtual peer takes every byte at once.
    if (!connected_) {
      post(NET_SEND_FAIL);
      return;
    }
    if (n > 0) link_->from_box(data, n);
    post(NET_SEND_OK);
    return;
  }
  if (udp_) {
    const qint64 w = resolve_peer() ? udp_socket_->writeDatagram(data, static_cast<qint64>(n), peer_, port_) : -1;
    post(w == static_cast<qint64>(n) ? NET_SEND_OK : NET_SEND_FAIL);
    return;
  }
  if (!connected_ || !tcp_ || tcp_->state() != QAbstractSocket::ConnectedState) {
    post(NET_SEND_FAIL);
    return;
  }
  // The socket keeps every byte it takes and hands them to the host in
  // order as it becomes writable; SEND_OK follows the last byte of each send.
  // Counted before the write in case the socket reports progress at once.
  if (n == 0) {
    // Nothing to write: reported now, or after the sends still on their way.
    if (pending_.empty()) post(NET_SEND_OK);
    else pending_.push_back(0);
    return;
  }
  pending_.push_back(n);
  const qint64 w = tcp_->write(data, static_cast<qint64>(n));
  if (w != static_cast<qint64>(n)) {
    if (!pending_.empty()) pending_.pop_back();
    post(NET_SEND_FAIL);
  }
}

void CBoxSocket::on_bytes_written(qint64 n) {
  std::uint64_t left = static_cast<std::uint64_t>(n);
  // An empty send behind a finished one is finished with it.
  while (!pending_.empty()) {
    if (pending_.front() > left) {
      pending_.front() -= left;
      break;
    }
    left -= pending_.front();
    pending_.pop_front();
    post(NET_SEND_OK);
  }
}

void CBoxSocket::fail_pending() {
  const std::size_t n = pending_.size();
  pending_.clear();
  for (std::size_t i = 0; i < n; ++i) post(NET_SEND_FAIL);
}

std::uint64_t CBoxSocket::unsent_bytes() const {
  std::uint64_t t = 0;
  for (std::uint64_t p : pending_) t += p;
  return t;
}

// ---- a peer of the run's world ----------------------------------------------------

// True when the world took the connection; its answer comes later.
bool CBoxSocket::open_in_world(const QString& server, std::uint16_t port, bool udp) {
  if (!world_) return false;
  link_ = world_->connect(server.toStdString(), port, udp, this);
  if (!link_) return false;
  open_ = true;
  connecting_ = true;
  return true;
}

void CBoxSocket::peer_connected() {
  if (!connecting_) return;
  connecting_ = false;
  connected_ = true;
  post(NET_CONN_OK);
}

// As with a host that cannot be reached, the socket stays taken until close.
void CBoxSocket::peer_refused() {
  if (!connecting_) return;
  connecting_ = false;
  post(NET_CONN_FAIL);
}

void CBoxSocket::peer_data(const char* data, std::size_t n) {
  if (connected_ && n > 0) post_pieces(data, n);
}

// The link stays until the socket is closed or reopened: it is the caller here.
void CBoxSocket::peer_closed() {
  if (!connected_) return;
  connected_ = false;
  open_ = false;
  observe(RunObserver::NET_CLOSE);
  post(NET_CONN_CLOSE);
}

// ---- receiving and connection state -----------------------------------------------

void CBoxSocket::on_tcp_read() {
  char buf[NET_READ_MAX];
  while (tcp_ && tcp_->bytesAvailable() > 0) {
    const qint64 r = tcp_->read(buf, sizeof buf);
    if (r <= 0) break;
    post_pieces(buf, static_cast<std::size_t>(r));
  }
}

void CBoxSocket::on_udp_read() {
  while (udp_socket_ && udp_socket_->hasPendingDatagrams()) {
    const QNetworkDatagram d = udp_socket_->receiveDatagram(NET_READ_MAX);
    if (!d.isValid()) break;
    // Replies go to whoever spoke last (at the port given to connect).
    if (!d.senderAddress().isNull()) peer_ = d.senderAddress();
    const QByteArray data = d.data();
    post_pieces(data.constData(), static_cast<std::size_t>(data.size()));
  }
}

void CBoxSocket::on_error() {
  if (!connecting_) return;  // errors of a live connection end in on_disconnected
  connecting_ = false;
  // The socket stays taken, unusable until close, as on the box.
  post(NET_CONN_FAIL);
}

void CBoxSocket::on_disconnected() {
  if (!connected_) return;
  on_tcp_read();  // what arrived before the close comes first
  connected_ = false;
  open_ = false;
  fail_pending();
  observe(RunObserver::NET_CLOSE);
  post(NET_CONN_CLOSE);
}

}  // namespace corvane
