// One analog input of the panel: a value box and a slider. A typed value
// reaches the script only when the user is done with it (Enter or leaving
// the box), so "4.75" is never read as 4 on the way; text that is not a
// number is refused and marked, and the script keeps the last value.
#pragma once

#include <QWidget>

class QLineEdit;
class QSlider;

class AnalogInput : public QWidget {
  Q_OBJECT
public:
  // The slider's range in volts, in steps of SLIDER_STEP.
  static constexpr double SLIDER_MAX = 30.0, SLIDER_STEP = 0.1;

  AnalogInput(const QString& text, QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  QSlider* slider() const { return slider_; }
  // True while the box holds text that is not a number.
  bool refused() const { return refused_; }

signals:
  void value_entered(double value);

private:
  void on_edit_done();
  void on_slider(int steps);
  void show_refused(bool on);

  QLineEdit* edit_;
  QSlider* slider_;
  bool refused_ = false;
};
