/*
 * Keeps a text box and a slider in step for one analog value, emitting value_entered only when an
 * edit is finished or the slider moves. The slider counts whole steps of SLIDER_STEP, so a typed
 * 4.75 puts it at lround(47.5) = 48. A bad entry turns the box red and emits nothing until valid
 * text is entered or the slider moves.
 */
#include "shell/analog_input.h"

#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A number in the C form, whatever the user's locale; nothing else allowed.
bool parse_number(const QString& text, double* value) {
  bool ok = false;
  *value = text.trimmed().toDouble(&ok);
  // Infinite and NaN results are refused along with unparsable text.
  return ok && std::isfinite(*value);
}

}  // namespace

AnalogInput::AnalogInput(const QString& text, QWidget* parent) : QWidget(parent) {
  edit_ = new QLineEdit(text, this);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(0, static_cast<int>(SLIDER_MAX / SLIDER_STEP));
  slider_->setFocusPolicy(Qt::NoFocus);  // the keyboard belongs to the box
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(edit_);
  column->addWidget(slider_);
  double v = 0;
  if (parse_number(text, &v)) slider_->setValue(static_cast<int>(std::lround(v / SLIDER_STEP)));
  connect(edit_, &QLineEdit::editingFinished, this, &AnalogInput::on_edit_done);
  // Marks go as soon as the text is a number again; the value waits for Enter.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) {
    double v = 0;
    if (refused_ && parse_number(t, &v)) show_refused(false);
  });
  connect(slider_, &QSlider::sliderMoved, this, &AnalogInput::on_slider);
  // Covers groove clicks and wheel steps, which sliderMoved misses; sliderPosition already holds
  // the new position here.
  connect(slider_, &QSlider::actionTriggered, this, [this] { on_slider(slider_->sliderPosition()); });
}

void AnalogInput::on_edit_done() {
  double v = 0;
  if (!parse_number(edit_->text(), &v)) {
    show_refused(true);
    return;
  }
  show_refused(false);
  const QSignalBlocker block(slider_);
  // The slider clamps values outside its range, but the value emitted stays as typed.
  slider_->setValue(static_cast<int>(std::lround(v / SLIDER_STEP)));
  emit value_entered(v);
}

void AnalogInput::on_slider(int steps) {
  const double v = steps * SLIDER_STEP;
  // One decimal, so 48 steps shows "4.8".
  edit_->setText(QString::number(v, 'f', 1));
  show_refused(false);
  emit value_entered(v);
}

void AnalogInput::show_refused(bool on) {
  refused_ = on;
  edit_->setStyleSheet(on ? QStringLiteral("QLineEdit { border: 2px solid #d00000; background: #ffe8e8; }") : QString());
  edit_->setToolTip(on ? tr("不是数字：脚本仍读到上一个值") : QString());
}
