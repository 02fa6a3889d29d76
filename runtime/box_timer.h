// A one-shot timer on box time for the main thread (a scenario's step and
// run timeouts): a QTimer in real time, a due call of the virtual clock in a
// virtual run, so a scenario's waits move with the box and not the host.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace corvane {

class WorkbenchCore;

// The longest wait on box time a run may ask for (a scenario's delay or
// timeout, --timeout, a timed panel action): ten years, which a virtual run
// passes in minutes. Longer is taken for a mistake.
inline constexpr std::int64_t MAX_BOX_WAIT_MS = std::int64_t{3650} * 86400 * 1000;

// Runs `fn` on `context`'s thread after `ms` of host time, however long:
// a QTimer counts at most 24 days at once.
void single_shot_long(std::int64_t ms, QObject* context, std::function<void()> fn);

class BoxTimer : public QObject {
  Q_OBJECT

 public:
  explicit BoxTimer(WorkbenchCore& core);
  ~BoxTimer() override;

  // Starts (or restarts) the timer; it fires once, `ms` of box time from now.
  void start(std::int64_t ms);
  void stop();

 signals:
  void timeout();

 private:
  void start_real_step();

  WorkbenchCore& core_;
  QTimer real_;
  std::int64_t real_left_ms_ = 0;  // real time: what is left after the current step
  std::uint64_t key_;  // names this timer's call on the virtual clock
};

}  // namespace corvane
