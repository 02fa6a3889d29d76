// A one-shot timer on box time for the main thread (a scenario's step and
// run timeouts): a QTimer in real time, a due call of the virtual clock in a
// virtual run, so a scenario's waits move with the box and not the host.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

namespace corvane {

class WorkbenchCore;

class BoxTimer : public QObject {
  Q_OBJECT

 public:
  explicit BoxTimer(WorkbenchCore& core);
  ~BoxTimer() override;

  // Starts (or restarts) the timer; it fires once, `ms` of box time from now.
  void start(int ms);
  void stop();

 signals:
  void timeout();

 private:
  WorkbenchCore& core_;
  QTimer real_;
  std::uint64_t key_;  // names this timer's call on the virtual clock
};

}  // namespace corvane
