// A watcher of what the box sees and does, for tools outside the box (a
// trace, a test scenario, the window's views). Readers subscribe to the
// workbench core's stream (runtime/run_stream.h); with no reader subscribed
// every call site costs one relaxed load and a branch. Calls come from the
// script thread and the serial readers: a reader must be thread-safe and quick.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace corvane {

struct DeviceEvent;

class RunObserver {
 public:
  enum NetWhat { NET_CONNECT, NET_SEND, NET_RECV_DATA, NET_CLOSE };

  virtual ~RunObserver() = default;
  // A record handed to the script by Event.get.
  virtual void event_delivered(const DeviceEvent& record) {}
  // Bytes the script sent on UART `port` (1-based), and bytes a bridged
  // host port brought in.
  virtual void uart_out(int port, const char* data, std::size_t n) {}
  virtual void uart_in(int port, const char* data, std::size_t n) {}
  // The script opened or closed UART `port` (UART1 is open as a run starts).
  // Bytes sent on a closed UART go nowhere and are not told as uart_out.
  virtual void uart_state(int port, bool open) {}
  // Socket activity: connect (data is "host:port"), send, received bytes, close.
  virtual void net(int socket, NetWhat what, const char* data, std::size_t n) {}
  // What a device or peer of the run's world saw or did (`who` is its name).
  virtual void world(const std::string& who, const std::string& what) {}
};

namespace detail {
// The current core's stream while it has readers (set by RunStream only).
inline std::atomic<RunObserver*> g_run_observer{nullptr};
}

// Where publishers hand what happened, or null when nobody reads.
inline RunObserver* run_observer() { return detail::g_run_observer.load(std::memory_order_acquire); }

}  // namespace corvane
