/*
 * Blocks run until the posted lambda drops its DoneMark, after running or with its dropped event,
 * raising the shared done count to the ticket, or until release sets the flag.
 */
#include "runtime/waited_call.h"

#include "runtime/thread_handoff.h"

namespace corvane {

WaitedCall::DoneMark::~DoneMark() {
  {
    std::lock_guard lock(gate->mutex);
    // Only raises done, so a late mark for an older ticket never lowers a newer one.
    if (gate->done < ticket) gate->done = ticket;
  }
  gate->done_changed.notify_all();
}

void WaitedCall::run(QObject* receiver, std::function<void()> work) {
  const std::uint64_t ticket = ++issued_;
  auto done = std::make_shared<DoneMark>(gate_, ticket);
  post_call(receiver, [done = std::move(done), work = std::move(work)] { work(); });
  std::unique_lock lock(gate_->mutex);
  gate_->done_changed.wait(lock, [&] { return gate_->done >= ticket || gate_->released; });
}

void WaitedCall::release() {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->released = true;
  }
  gate_->done_changed.notify_all();
}

}  // namespace corvane
