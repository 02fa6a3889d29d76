// One of the modem's four sockets, carried by a real TCP or UDP socket of the
// host (runtime/host_socket.h), or by a link to a peer of the run's world when
// the world has one at the server and port asked for. It lives on the script
// thread; its notifications run there while the script waits in Event.get and
// come out as net events.
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "runtime/device_event.h"
#include "runtime/host_socket.h"
#include "runtime/world_link.h"

namespace corvane {

class CBoxSocket : public QObject, private PeerEnd, private HostSocketEnd {
  Q_OBJECT

 public:
  // Receives every happening: a Net event code, the socket id and, for RECV,
  // one piece of at most NET_RECV_MAX bytes.
  using Poster = std::function<void(int event, int id, const char* data, std::size_t n)>;

  CBoxSocket(int id, Poster post, QObject* parent = nullptr);
  // Closes without events; queued data is dropped.
  ~CBoxSocket() override;

  int id() const { return id_; }
  // The run's world, asked first on every open (null: the host's network only).
  void set_world(WorldRun* world) { world_ = world; }
  // A host socket exists (connecting, connected, failed or UDP); `close`
  // and a peer's close end it.
  bool is_open() const { return open_; }
  bool is_udp() const { return udp_; }

  // UDP: CONN_OK at once (CONN_FAIL when no socket can be bound); datagrams
  // go to server:port until someone else sends to us.
  void open_udp(const QString& server, std::uint16_t port);
  // TCP: CONN_OK or CONN_FAIL later; the server may be a host name.
  void open_tcp(const QString& server, std::uint16_t port);
  // No event.
  void close();
  // Every send that is taken is reported exactly once: SEND_OK when all its
  // bytes are out, SEND_FAIL when the connection ends first. A socket that
  // is not open or connected gives SEND_FAIL at once.
  void send(const char* data, std::size_t n);

  // Bytes taken but not yet handed to the host (tests, benchmarks).
  std::uint64_t unsent_bytes() const;

 private:
  void post(int event, const char* data = nullptr, std::size_t n = 0);
  void post_pieces(const char* data, std::size_t n);
  // Tells an installed run observer (a trace) what happened.
  void observe(int what, const char* data = nullptr, std::size_t n = 0) const;
  void observe_connect(const QString& server, std::uint16_t port) const;
  void drop_host_socket();
  void fail_pending();
  bool open_in_world(const QString& server, std::uint16_t port, bool udp);
  void peer_connected() override;
  void peer_refused() override;
  void peer_data(const char* data, std::size_t n) override;
  void peer_closed() override;
  void host_connected() override;
  void host_error() override;
  void host_data(const char* data, std::size_t n) override;
  void host_written(std::uint64_t n) override;
  void host_closed() override;

  const int id_;
  Poster post_;
  WorldRun* world_ = nullptr;
  std::unique_ptr<PeerLink> link_;
  std::unique_ptr<HostSocket> host_;
  bool open_ = false;
  bool udp_ = false;
  bool connecting_ = false;
  bool connected_ = false;
  // Byte counts of the accepted TCP sends still on their way, oldest first.
  std::deque<std::uint64_t> pending_;
};

}  // namespace corvane
