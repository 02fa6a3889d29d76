// A watcher of what the box sees and does, for tools outside the box (a
// trace, a test scenario). At most one is installed for the process; with
// none installed every call site costs one relaxed load and a branch.
// Calls come from the script thread and the serial readers: an observer
// must be thread-safe and quick.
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
inline std::atomic<RunObserver*> g_run_observer{nullptr};
}

// Installs `o` (nullptr: none). The observer must outlive every run it sees.
inline void set_run_observer(RunObserver* o) { detail::g_run_observer.store(o, std::memory_order_release); }
inline RunObserver* run_observer() { return detail::g_run_observer.load(std::memory_order_acquire); }

}  // namespace corvane
