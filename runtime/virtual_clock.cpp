// The virtual run's clock and its due calls.
#include "runtime/virtual_clock.h"

namespace corvane {

namespace {
// The clock the current thread moves, as set by adopt. Any other thread, or any other clock, reads
// the shown time instead.
thread_local const VirtualClock* t_moved_by_this_thread = nullptr;
}

void VirtualClock::adopt(bool mine) { t_moved_by_this_thread = mine ? this : nullptr; }

void VirtualClock::reset() {
  std::lock_guard lock(mutex_);
  now_ = 0;
  shown_ = 0;
  busy_.clear();
  waiting_.clear();
  keyed_.clear();
  update_next_busy();
}

std::int64_t VirtualClock::now_us() const {
  return t_moved_by_this_thread == this ? now_.load(std::memory_order_relaxed) : shown_us();
}

void VirtualClock::call_at(std::int64_t at_us, Side side, std::function<void()> fn, std::uint64_t key) {
  std::lock_guard lock(mutex_);
  // A keyed call first removes an earlier call with the same key, in whichever queue it sits, so
  // at most one call per key is ever scheduled.
  if (key != 0) {
    auto old = keyed_.find(key);
    if (old != keyed_.end()) {
      queue_of(old->second.first).erase(old->second.second);
      keyed_.erase(old);
    }
  }
  // made_ is shared by both queues, so keys never tie. Two calls both at 500 us sort by the order
  // they were made in, even across queues.
  const Queue::key_type order{at_us, made_++};
  queue_of(side).emplace(order, Due{at_us, side, std::move(fn), key});
  if (key != 0) keyed_.emplace(key, std::make_pair(side, order));
  update_next_busy();
}

void VirtualClock::cancel(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  auto it = keyed_.find(key);
  if (it == keyed_.end()) return;
  queue_of(it->second.first).erase(it->second.second);
  keyed_.erase(it);
  update_next_busy();
}

std::int64_t VirtualClock::due_at(std::uint64_t key) const {
  std::lock_guard lock(mutex_);
  auto it = keyed_.find(key);
  // The stored queue key is the pair (time, made count). Its first part is the due time.
  return it == keyed_.end() ? -1 : it->second.second.first;
}

std::int64_t VirtualClock::next_due_us() const {
  std::lock_guard lock(mutex_);
  std::int64_t next = -1;
  if (!busy_.empty()) next = busy_.begin()->first.first;
  // Keys are unique across queues, so the strict comparison always picks the earlier call, and
  // equal times fall back to the order the calls were made in.
  if (!waiting_.empty() && (next < 0 || waiting_.begin()->first < busy_.begin()->first))
    next = waiting_.begin()->first.first;
  return next;
}

bool VirtualClock::take_next(bool busy, Due* out) {
  std::lock_guard lock(mutex_);
  Queue* q = &busy_;
  // Equal times keep the order the calls were made in, across both queues.
  if (!busy && !waiting_.empty() && (busy_.empty() || waiting_.begin()->first < busy_.begin()->first)) q = &waiting_;
  if (q->empty()) return false;
  const std::int64_t now = now_.load(std::memory_order_relaxed);
  // A busy script takes only calls the clock has already reached. Without busy, the clock jumps
  // forward to the next call instead.
  if (busy && q->begin()->first.first > now) return false;
  *out = std::move(q->begin()->second);
  q->erase(q->begin());
  if (out->key != 0) keyed_.erase(out->key);
  // A call made for a moment already past runs now: time never goes back.
  if (out->at_us > now) now_.store(out->at_us, std::memory_order_relaxed);
  update_next_busy();
  return true;
}

void VirtualClock::update_next_busy() {
  // INT64_MAX when no busy call exists, so charge never reports one as due.
  next_busy_.store(busy_.empty() ? INT64_MAX : busy_.begin()->first.first, std::memory_order_relaxed);
}

}  // namespace corvane
