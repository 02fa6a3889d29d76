// One stream of what the box sees and does, published once and read by any
// number of readers (the trace, a scenario's watch, the window's monitors).
// The workbench core owns it. Readers may come and go while a run goes on:
// once unsubscribe returns, the reader is never called again.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "runtime/run_observer.h"

namespace corvane {

class RunStream : public RunObserver {
 public:
  RunStream() = default;
  RunStream(const RunStream&) = delete;
  RunStream& operator=(const RunStream&) = delete;
  ~RunStream() override {
    RunObserver* self = this;
    detail::g_run_observer.compare_exchange_strong(self, nullptr);
  }

  void subscribe(RunObserver* reader) {
    std::lock_guard lock(mutex_);
    if (std::find(readers_.begin(), readers_.end(), reader) == readers_.end()) readers_.push_back(reader);
    detail::g_run_observer.store(this, std::memory_order_release);
  }
  void unsubscribe(RunObserver* reader) {
    std::lock_guard lock(mutex_);
    std::erase(readers_, reader);
    if (readers_.empty()) {
      RunObserver* self = this;
      detail::g_run_observer.compare_exchange_strong(self, nullptr);
    }
  }
  bool has_readers() const {
    std::lock_guard lock(mutex_);
    return !readers_.empty();
  }

  void event_delivered(const DeviceEvent& r) override {
    std::lock_guard lock(mutex_);
    for (RunObserver* o : readers_) o->event_delivered(r);
  }
  void uart_out(int port, const char* data, std::size_t n) override {
    std::lock_guard lock(mutex_);
    for (RunObserver* o : readers_) o->uart_out(port, data, n);
  }
  void uart_in(int port, const char* data, std::size_t n) override {
    std::lock_guard lock(mutex_);
    for (RunObserver* o : readers_) o->uart_in(port, data, n);
  }
  void uart_state(int port, bool open) override {
    std::lock_guard lock(mutex_);
    for (RunObserver* o : readers_) o->uart_state(port, open);
  }
  void net(int socket, NetWhat what, const char* data, std::size_t n) override {
    std::lock_guard lock(mutex_);
    for (RunObserver* o : readers_) o->net(socket, what, data, n);
  }
  void world(const std::string& who, const std::string& what) override {
    std::lock_guard lock(mutex_);
    for (RunObserver* o : readers_) o->world(who, what);
  }

 private:
  mutable std::mutex mutex_;  // readers are called under it, so unsubscribe waits for a call in flight
  std::vector<RunObserver*> readers_;
};

}  // namespace corvane
