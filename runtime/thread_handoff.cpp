/*
 * Counts every post, both per thread and overall, and in ThreadSanitizer builds marks each queued
 * hand-over: a release on the receiver before queuing and an acquire when the receiver reads it.
 * post_event counts, then releases, then queues. A posted call rides in a CallEvent, and
 * run_posted_call runs its work only after take_posted. Thread end is marked the same way, with a
 * release when run() ends and an acquire after the wait.
 */
#include "runtime/thread_handoff.h"

#include <QCoreApplication>

#include <atomic>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define CORVANE_RELEASE(p) __tsan_release(const_cast<void*>(static_cast<const void*>(p)))
#define CORVANE_ACQUIRE(p) __tsan_acquire(const_cast<void*>(static_cast<const void*>(p)))
#else
// In other builds the marks compile to nothing, though the pointer is still evaluated.
#define CORVANE_RELEASE(p) static_cast<void>(p)
#define CORVANE_ACQUIRE(p) static_cast<void>(p)
#endif

namespace corvane {
namespace {

class CallEvent : public QEvent {
 public:
  static QEvent::Type kind() {
    // The type is registered once, on first use, so every CallEvent and every check in
    // run_posted_call compare the same number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  explicit CallEvent(std::function<void()> w) : QEvent(kind()), work(std::move(w)) {}
  std::function<void()> work;
};

thread_local std::uint64_t t_posts = 0;
std::atomic<std::uint64_t> g_posts{0};

}  // namespace

std::uint64_t posts_from_this_thread() { return t_posts; }
std::uint64_t posts_from_any_thread() { return g_posts.load(); }

std::uint64_t post_event(QObject* receiver, QEvent* e) {
  ++t_posts;
  // Counted before it is queued: whoever sees the count unchanged knows
  // nothing was queued behind this event.
  const std::uint64_t number = g_posts.fetch_add(1) + 1;
  // Released on the receiver: every hand-over to it so far is taken at once.
  CORVANE_RELEASE(receiver);
  QCoreApplication::postEvent(receiver, e);
  return number;
}

void take_posted(const QObject* receiver) { CORVANE_ACQUIRE(receiver); }

void post_call(QObject* receiver, std::function<void()> work) { post_event(receiver, new CallEvent(std::move(work))); }

bool run_posted_call(QObject* receiver, QEvent* e) {
  if (e->type() != CallEvent::kind()) return false;
  take_posted(receiver);
  static_cast<CallEvent*>(e)->work();
  return true;
}

void mark_thread_ending(const QObject* thread) { CORVANE_RELEASE(thread); }
void mark_thread_ended(const QObject* thread) { CORVANE_ACQUIRE(thread); }

}  // namespace corvane
