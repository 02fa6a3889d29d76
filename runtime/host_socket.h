// A socket of the host's network as the modem's socket uses it. The sockets
// themselves live in the host network library (hostio/host_network.cpp),
// loaded when a run first opens one. A socket lives on the thread that opened
// it, and tells its end there.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/world_link.h"

namespace corvane {

// The most one read of a host socket takes.
inline constexpr std::size_t NET_READ_MAX = 4096;

// What a host socket tells its owner.
class HostSocketEnd {
 public:
  // TCP: the connection stands.
  virtual void host_connected() = 0;
  // TCP: any error; while connecting it means the connection failed.
  virtual void host_error() = 0;
  // Bytes received; UDP: one datagram.
  virtual void host_data(const char* data, std::size_t n) = 0;
  // TCP: `n` more of the written bytes are out, in order.
  virtual void host_written(std::uint64_t n) = 0;
  // TCP: the peer ended the connection; what it sent before was told first.
  virtual void host_closed() = 0;

 protected:
  ~HostSocketEnd() = default;
};

class HostSocket {
 public:
  // Aborts the connection; the end hears nothing more.
  virtual ~HostSocket() = default;
  // TCP: true while the connection stands.
  virtual bool connected() const = 0;
  // TCP: takes the bytes to send as the host can (host_written follows);
  // UDP: sends one datagram to the server, or to whoever spoke last. The
  // count taken, or -1.
  virtual std::int64_t write(const char* data, std::size_t n) = 0;
};

// A listening socket on the host's loopback; it stops with this object.
class HostListener {
 public:
  virtual ~HostListener() = default;
};

// Makes the world's side of one more connection to a peer, for `end`.
using PeerAccept = std::function<std::unique_ptr<PeerLink>(PeerEnd* end)>;

// The host network library's entry, under this name.
struct HostNetwork {
  // Connects; host_connected or host_error follows. The server may be a host name.
  std::unique_ptr<HostSocket> (*open_tcp)(const QString& server, std::uint16_t port, HostSocketEnd* end);
  // A bound UDP socket for datagrams to server:port, or null when none can be bound.
  std::unique_ptr<HostSocket> (*open_udp)(const QString& server, std::uint16_t port, HostSocketEnd* end);
  // Listens on 127.0.0.1:port; each host program that connects talks to a
  // link made by `accept`. Null, with the reason in *why, when the port
  // cannot be had.
  std::unique_ptr<HostListener> (*listen_loopback)(std::uint16_t port, PeerAccept accept, std::string* why);
};
inline constexpr const char* HOST_NETWORK_LIBRARY = "libcorvane_host_network.so";
inline constexpr const char* HOST_NETWORK_ENTRY = "corvane_host_network";

// The loaded library's entry, or null when it cannot be loaded.
const HostNetwork* host_network();

}  // namespace corvane
