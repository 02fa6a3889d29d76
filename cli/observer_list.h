// Several run observers behind the one the runtime takes (a trace and a
// scenario's UART watch can both be wanted).
#pragma once

#include <vector>

#include "runtime/run_observer.h"

namespace corvane {

class ObserverList : public RunObserver {
 public:
  // Before the run starts; the list is read-only while it runs.
  void add(RunObserver* o) { list_.push_back(o); }
  bool empty() const { return list_.empty(); }

  void event_delivered(const DeviceEvent& r) override {
    for (RunObserver* o : list_) o->event_delivered(r);
  }
  void uart_out(int port, const char* data, std::size_t n) override {
    for (RunObserver* o : list_) o->uart_out(port, data, n);
  }
  void uart_in(int port, const char* data, std::size_t n) override {
    for (RunObserver* o : list_) o->uart_in(port, data, n);
  }
  void uart_state(int port, bool open) override {
    for (RunObserver* o : list_) o->uart_state(port, open);
  }
  void net(int socket, NetWhat what, const char* data, std::size_t n) override {
    for (RunObserver* o : list_) o->net(socket, what, data, n);
  }
  void world(const std::string& who, const std::string& what) override {
    for (RunObserver* o : list_) o->world(who, what);
  }

 private:
  std::vector<RunObserver*> list_;
};

}  // namespace corvane
