// Hand-overs between threads through Qt's event queues. The queue orders
// everything the posting thread did before the receiver handles the event,
// but Debian's Qt is not built for ThreadSanitizer, which therefore cannot
// see that order; these functions mark it at the one place each hand-over
// happens (and cost nothing in other builds), so the thread-checking build
// reports only real races.
#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>

namespace corvane {

// Posts `e` to `receiver`, which Qt then owns. Any thread. Returns the
// post's number in the count of posts_from_any_thread.
std::uint64_t post_event(QObject* receiver, QEvent* e);
// How many events the calling thread has posted so far (a virtual run's
// script thread skips settling with the main thread when it posted nothing).
std::uint64_t posts_from_this_thread();
// How many events all threads have posted so far (a print may join the log
// message posted last only while this is still that message's number).
std::uint64_t posts_from_any_thread();
// In the receiver's thread, before it reads what was posted to it (at the
// top of event(), and before it drops posted events unread).
void take_posted(const QObject* receiver);

// Runs `work` on `receiver`'s thread; its event() hands every event to
// run_posted_call first. Dropped with the event when the receiver goes.
void post_call(QObject* receiver, std::function<void()> work);
// Runs `e` when it is a posted call (true), else false.
bool run_posted_call(QObject* receiver, QEvent* e);

// A thread's last writes are seen by the one that saw it end (QThread's own
// wait is invisible to the checker too): `ending` at the end of run(),
// `ended` after wait() or isFinished().
void mark_thread_ending(const QObject* thread);
void mark_thread_ended(const QObject* thread);

// A plain object for a thread of our own that receives posted calls.
class CallHost : public QObject {
 protected:
  bool event(QEvent* e) override { return run_posted_call(this, e) || QObject::event(e); }
};

}  // namespace corvane
