// Work one thread hands to another thread's event loop and waits for, until
// it has run or been dropped — or until the wait is released. The script
// thread waits so for its panel updates, as the box does, and Stop releases
// the wait: Stop never waits for a script thread that waits on the main thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace corvane {

class WaitedCall {
 public:
  // Posts `work` to `receiver` (whose event() runs posted calls, see
  // thread_handoff.h) and blocks until it has run or was dropped, or returns
  // at once once released (the work may still run later). One calling thread.
  void run(QObject* receiver, std::function<void()> work);
  // Ends the current wait and every later one. Any thread.
  void release();

 private:
  // Shared with the posted work, which may outlive this object.
  struct Gate {
    std::mutex mutex;
    std::condition_variable done_changed;
    std::uint64_t done = 0;
    bool released = false;
  };
  // Marks its ticket done when the posted work goes: after it ran, or when
  // the event carrying it was dropped unrun.
  struct DoneMark {
    DoneMark(std::shared_ptr<Gate> g, std::uint64_t t) : gate(std::move(g)), ticket(t) {}
    ~DoneMark();
    DoneMark(const DoneMark&) = delete;
    DoneMark& operator=(const DoneMark&) = delete;
    std::shared_ptr<Gate> gate;
    std::uint64_t ticket;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::uint64_t issued_ = 0;
};

}  // namespace corvane
