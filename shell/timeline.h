// LEDs, outputs and inputs as a logic analyser shows them: one strip per
// signal, high or low over the last WINDOW_MS, the newest at the right.
#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <vector>

class QToolButton;

class Timeline : public QWidget {
  Q_OBJECT
public:
  static constexpr qint64 WINDOW_MS = 10000;
  static constexpr std::size_t MAX_CHANGES = 20000;  // per signal
  struct Change {
    qint64 ms;
    int level;
  };

  explicit Timeline(QWidget* parent = nullptr);

  // New strips, all low; what was recorded goes.
  void set_signals(const QStringList& names);
  void set_level(int signal, int level);
  void set_paused(bool on);
  bool paused() const;
  const std::deque<Change>& changes(int signal) const { return strips_[static_cast<std::size_t>(signal)].changes; }
  int signal_count() const { return static_cast<int>(strips_.size()); }

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  struct Strip {
    QString name;
    std::deque<Change> changes;  // the level from each time on
  };
  void retranslate();

  std::vector<Strip> strips_;
  QToolButton* pause_ = nullptr;
  QTimer tick_;  // scrolls the strips while visible
  qint64 frozen_at_ = -1;  // the right edge while paused
};
