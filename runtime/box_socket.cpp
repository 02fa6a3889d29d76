#include "runtime/box_socket.h"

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
  host_.reset();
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
  observe_connect(server, port);
  if (open_in_world(server, port, true)) return;
  const HostNetwork* network = host_network();
  if (network) host_ = network->open_udp(server, port, this);
  if (!host_) {
    post(NET_CONN_FAIL);
    return;
  }
  open_ = true;
  post(NET_CONN_OK);
}

void CBoxSocket::open_tcp(const QString& server, std::uint16_t port) {
  drop_host_socket();
  udp_ = false;
  observe_connect(server, port);
  if (open_in_world(server, port, false)) return;
  const HostNetwork* network = host_network();
  if (!network) {
    // As a host that cannot be reached: the socket stays taken until close.
    open_ = true;
    post(NET_CONN_FAIL);
    return;
  }
  open_ = true;
  connecting_ = true;
  host_ = network->open_tcp(server, port, this);
}

// ---- sending --------------------------------------------------------------------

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
    const std::int64_t w = host_->write(data, n);
    post(w == static_cast<std::int64_t>(n) ? NET_SEND_OK : NET_SEND_FAIL);
    return;
  }
  if (!connected_ || !host_ || !host_->connected()) {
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
  const std::int64_t w = host_->write(data, n);
  if (w != static_cast<std::int64_t>(n)) {
    if (!pending_.empty()) pending_.pop_back();
    post(NET_SEND_FAIL);
  }
}

void CBoxSocket::host_written(std::uint64_t n) {
  std::uint64_t left = n;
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

void CBoxSocket::host_connected() {
  connecting_ = false;
  connected_ = true;
  post(NET_CONN_OK);
}

void CBoxSocket::host_data(const char* data, std::size_t n) { post_pieces(data, n); }

void CBoxSocket::host_error() {
  if (!connecting_) return;  // errors of a live connection end in on_disconnected
  connecting_ = false;
  // The socket stays taken, unusable until close, as on the box.
  post(NET_CONN_FAIL);
}

void CBoxSocket::host_closed() {
  if (!connected_) return;
  connected_ = false;
  open_ = false;
  fail_pending();
  observe(RunObserver::NET_CLOSE);
  post(NET_CONN_CLOSE);
}

}  // namespace corvane
