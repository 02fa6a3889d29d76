// Box time of a virtual run. It moves only through the script: the
// instructions the script runs cost a fixed INSTRUCTIONS_PER_US, and when the
// script waits with nothing to hand it, time jumps to the earliest due call.
// Calls due at the same time run in the order they were made, so a run is a
// function of its inputs alone, never of the host's speed or load.
//
// Threads: calls may be made from any thread; only the run's script thread
// moves the clock and takes due calls. Other threads read shown_us(): the
// time of what the main thread is handling (set at the script's waits, and
// from the stamp of each log text or panel change it handles), so what they
// stamp cannot depend on how far a busy script has got meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

namespace corvane {

class VirtualClock {
 public:
  // What instructions cost: ten million a second, a microsecond for ten.
  static constexpr int INSTRUCTIONS_PER_US = 10;
  // How far a busy script may run ahead of the main thread, and past a
  // Stop, in box time: a Stop meets it at its next Event.get or after this
  // much more work, a point of box time whatever the host's speed.
  static constexpr std::int64_t STOP_GRACE_US = 100000;

  // Keys of the calls a later call replaces: one range per kind.
  static constexpr std::uint64_t TIMER_KEYS = std::uint64_t{1} << 32;  // + the script timer's id
  static constexpr std::uint64_t NET_READY_KEY = std::uint64_t{2} << 32;
  static constexpr std::uint64_t BOX_TIMER_KEYS = std::uint64_t{3} << 32;  // + a count
  static constexpr std::uint64_t CATCH_UP_KEY = std::uint64_t{4} << 32;
  static constexpr std::uint64_t STOP_KEY = std::uint64_t{5} << 32;

  enum class Side {
    SCRIPT,  // on the script thread, even while the script is busy (a timer posting TIMER_OUT)
    MAIN,    // on the main thread while the script thread waits for it (a scenario step, Stop)
    WAIT,    // on the script thread only while the script waits (the world's devices and peers)
  };

  struct Due {
    std::int64_t at_us = 0;
    Side side = Side::SCRIPT;
    std::function<void()> fn;
    std::uint64_t key = 0;
  };

  // Back to 0 with no calls, for a new run (before its thread starts).
  void reset();
  // Makes the calling thread the one that moves the clock (the run's script
  // thread, when it starts); `adopt(false)` when it ends.
  void adopt(bool mine);

  // The script thread's time (other threads: shown_us()).
  std::int64_t now_us() const;
  std::int64_t now_ms() const { return now_us() / 1000; }
  std::int64_t shown_us() const { return shown_.load(std::memory_order_acquire); }
  void show(std::int64_t us) { shown_.store(us, std::memory_order_release); }
  // Script thread: the time passes by `us`; returns true when a call of
  // side SCRIPT or MAIN has become due.
  bool charge(std::int64_t us) {
    const std::int64_t t = now_.load(std::memory_order_relaxed) + us;
    now_.store(t, std::memory_order_relaxed);
    return t >= next_busy_.load(std::memory_order_relaxed);
  }

  // Schedules `fn` at `at_us` (a past time: as soon as its side allows). A
  // non-zero `key` names the call: a new call with the same key replaces it.
  void call_at(std::int64_t at_us, Side side, std::function<void()> fn, std::uint64_t key = 0);
  void cancel(std::uint64_t key);
  // When the call named `key` is due, or -1 when none is scheduled.
  std::int64_t due_at(std::uint64_t key) const;
  // The earliest call's time, or -1 when none is scheduled.
  std::int64_t next_due_us() const;
  // Script thread: takes the earliest call (with `busy`, only of side SCRIPT
  // or MAIN, and only when due by now) and moves the clock up to its time.
  bool take_next(bool busy, Due* out);

 private:
  using Queue = std::map<std::pair<std::int64_t, std::uint64_t>, Due>;
  Queue& queue_of(Side side) { return side == Side::WAIT ? waiting_ : busy_; }
  void update_next_busy();

  std::atomic<std::int64_t> now_{0};
  std::atomic<std::int64_t> shown_{0};
  std::atomic<std::int64_t> next_busy_{INT64_MAX};

  mutable std::mutex mutex_;
  std::uint64_t made_ = 0;
  Queue busy_;     // SCRIPT and MAIN calls
  Queue waiting_;  // WAIT calls
  std::unordered_map<std::uint64_t, std::pair<Side, Queue::key_type>> keyed_;
};

}  // namespace corvane
