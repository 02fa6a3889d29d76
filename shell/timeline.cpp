/*
 * Records level changes per signal and draws them as scrolling waveforms over the last WINDOW_MS
 * milliseconds. set_level appends to a signal's deque only when the level changes, and paintEvent
 * walks each deque into a polyline; a 100 ms timer repaints while visible and not paused. Pausing
 * fixes the right edge at the moment of the pause while set_level keeps recording. All times are
 * epoch milliseconds from QDateTime, so recording and drawing share one clock.
 */
#include "shell/timeline.h"

#include <QDateTime>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QToolButton>

Timeline::Timeline(QWidget* parent) : QWidget(parent) {
  pause_ = new QToolButton(this);
  pause_->setCheckable(true);
  pause_->setAutoRaise(true);
  // The button sits at the top left; paintEvent starts the strips just below its bottom edge.
  pause_->move(4, 2);
  // The strip is dark whatever the style: the button's text is light on it.
  QPalette light = pause_->palette();
  for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText}) light.setColor(role, QColor(0xd0, 0xd0, 0xd0));
  light.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  pause_->setPalette(light);
  connect(pause_, &QToolButton::toggled, this, [this](bool on) {
    // -1 means follow the current time; paintEvent uses frozen_at_ only when it is 0 or more.
    frozen_at_ = on ? QDateTime::currentMSecsSinceEpoch() : -1;
    update();
  });
  tick_.setInterval(100);
  connect(&tick_, &QTimer::timeout, this, [this] {
    // The timer keeps running; repaints are skipped while hidden or paused.
    if (isVisible() && !paused()) update();
  });
  tick_.start();
  setMinimumHeight(120);
  retranslate();
}

void Timeline::retranslate() {
  pause_->setText(tr("暂停"));
  pause_->adjustSize();
}

void Timeline::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void Timeline::set_signals(const QStringList& names) {
  strips_.clear();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Each strip starts with one low entry at the current time, so it draws low until its first
  // change.
  for (const QString& n : names) strips_.push_back({n, {{now, 0}}});
  update();
}

void Timeline::set_level(int signal, int level) {
  if (signal < 0 || signal >= signal_count()) return;
  std::deque<Change>& changes = strips_[static_cast<std::size_t>(signal)].changes;
  // Any nonzero level counts as high, and a repeat of the last level adds nothing: levels 1, 5, 0
  // record only 1 and 0.
  level = level ? 1 : 0;
  if (!changes.empty() && changes.back().level == level) return;
  changes.push_back({QDateTime::currentMSecsSinceEpoch(), level});
  // Only the newest MAX_CHANGES entries per signal are kept.
  if (changes.size() > MAX_CHANGES) changes.pop_front();
}

void Timeline::set_paused(bool on) { pause_->setChecked(on); }
bool Timeline::paused() const { return pause_->isChecked(); }

void Timeline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x1e, 0x1e, 0x1e));
  if (strips_.empty()) return;
  const QFontMetrics fm(font());
  const int top = pause_->geometry().bottom() + 4;
  const int label_w = fm.horizontalAdvance(QStringLiteral("OUT4 ")) + 12;
  // Height below the button, less one text line for the seconds labels, shared among the signals,
  // but at least a text line plus 6; e.g. height 300, top 30, text 16 and 4 signals give
  // (300-30-16-4)/4 = 62.
  const int strip_h = std::max(fm.height() + 6, (height() - top - fm.height() - 4) / signal_count());
  const qint64 right_ms = frozen_at_ >= 0 ? frozen_at_ : QDateTime::currentMSecsSinceEpoch();
  const qint64 left_ms = right_ms - WINDOW_MS;
  // E.g. width 800 and label width 60 give 732 px over 10000 ms, about 0.073 px per ms.
  const double px_per_ms = double(width() - label_w - 8) / double(WINDOW_MS);
  // Times outside the window clamp to its left or right edge.
  auto x_of = [&](qint64 ms) { return label_w + std::clamp(ms - left_ms, qint64(0), WINDOW_MS) * px_per_ms; };
  // Seconds marks, counted back from the right edge.
  p.setPen(QColor(0x50, 0x50, 0x50));
  // With WINDOW_MS 10000 this draws 11 marks, "-0s" at the right edge to "-10s" at the left.
  for (int s = 0; s <= WINDOW_MS / 1000; ++s) {
    const double x = x_of(right_ms - s * 1000);
    p.drawLine(QPointF(x, top), QPointF(x, top + strip_h * signal_count()));
    p.drawText(QPointF(x + 2, top + strip_h * signal_count() + fm.ascent() + 2), QStringLiteral("-%1s").arg(s));
  }
  for (int k = 0; k < signal_count(); ++k) {
    const Strip& s = strips_[static_cast<std::size_t>(k)];
    const double hi_y = top + k * strip_h + 3, lo_y = top + (k + 1) * strip_h - 3;
    p.setPen(QColor(0xd0, 0xd0, 0xd0));
    p.drawText(QPointF(4, (hi_y + lo_y) / 2 + fm.ascent() / 2.0 - 1), s.name);
    p.setPen(QPen(QColor(0x4c, 0xe0, 0x6a), 1.5));
    auto y = [&](int level) { return level ? hi_y : lo_y; };
    auto it = s.changes.cbegin();
    int level = 0;
    // Entries at or before the left edge only set the level the wave starts with.
    for (; it != s.changes.cend() && it->ms <= left_ms; ++it) level = it->level;
    QPolygonF wave{QPointF(x_of(left_ms), y(level))};
    for (; it != s.changes.cend() && it->ms <= right_ms; ++it) {
      // Each change adds two points at one x: the old level up to that time, then a vertical step
      // to the new one.
      wave << QPointF(x_of(it->ms), y(level)) << QPointF(x_of(it->ms), y(it->level));
      level = it->level;
    }
    // The last level runs on to the right edge; entries after right_ms, recorded while paused, are
    // not drawn.
    wave << QPointF(x_of(right_ms), y(level));
    p.drawPolyline(wave);
  }
}
