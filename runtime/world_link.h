// What a run reaches instead of the host when it has a world: a device in
// place of a UART's host port, a peer in place of a host socket. The world
// itself lives above the runtime (world/); these are the only shapes the
// runtime knows of it. Every call is made on the run's script thread, which
// is the world's thread too, and no call re-enters the caller: a world hands
// its answers back later, from its own schedule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

struct RunContext;
struct SerialSettings;

// The box's side of a UART, as a device on it sees it.
class UartWire {
 public:
  virtual void to_box(const char* data, std::size_t n) = 0;

 protected:
  ~UartWire() = default;
};

// A device wired to one UART. Between open and close it may write to `wire`.
class UartDevice {
 public:
  virtual ~UartDevice() = default;
  virtual void open(const SerialSettings& settings, UartWire* wire) = 0;
  virtual void close() = 0;
  virtual void from_box(const char* data, std::size_t n) = 0;
};

// The box's side of a connection to a virtual peer (a socket of the modem).
class PeerEnd {
 public:
  virtual void peer_connected() = 0;
  virtual void peer_refused() = 0;
  virtual void peer_data(const char* data, std::size_t n) = 0;
  virtual void peer_closed() = 0;

 protected:
  ~PeerEnd() = default;
};

// The world's side of one connection. Destroying it is the box closing:
// the peer calls its end no more.
class PeerLink {
 public:
  virtual ~PeerLink() = default;
  // TCP: bytes of the stream; UDP: one datagram.
  virtual void from_box(const char* data, std::size_t n) = 0;
};

// One run's world.
class WorldRun {
 public:
  virtual ~WorldRun() = default;
  // The device on UART `uart` (1-based), or null: the UART uses its host port.
  virtual UartDevice* uart_device(int uart) = 0;
  // A connection to host:port. Null: not the world's business, the socket
  // goes to the real network; otherwise the link reports connected or
  // refused later.
  virtual std::unique_ptr<PeerLink> connect(const std::string& host, std::uint16_t port, bool udp, PeerEnd* end) = 0;
  // The value of analog box `k` now, when the world drives it.
  virtual bool analog(int k, double* value) { return false; }
};

// A loaded world: each run gets a fresh one, made on its script thread.
class WorldLink {
 public:
  virtual ~WorldLink() = default;
  virtual std::unique_ptr<WorldRun> begin_run(RunContext& ctx) = 0;
};

}  // namespace corvane
