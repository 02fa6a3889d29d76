#include "shell/setting_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/control_id.h"
#include "shell/dialog_units.h"

namespace {

QComboBox* make_choice(QWidget* parent, const DialogUnits& du, int id, int top, const QStringList& items) {
  auto* box = new QComboBox(parent);
  set_control_id(box, id);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(items);
  box->setGeometry(du.x(133), du.y(top), du.x(48), du.y(14));
  return box;
}

void make_label(QWidget* parent, const DialogUnits& du, const QString& text, int top) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(du.rect(20, top + 2, 110, 10));
}

// The position of the item matching the typed text, -1 when none does.
int typed_position(const QComboBox* box) {
  return box->findText(box->currentText(), Qt::MatchExactly);
}

}  // namespace

CSettingDialog::CSettingDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("参数设置"));
  const DialogUnits du(font());
  setFixedSize(du.x(309), du.y(237));

  make_label(this, du, QStringLiteral("序列号："), 15);
  serial_edit_ = new QLineEdit(this);
  set_control_id(serial_edit_, 1011);
  serial_edit_->setGeometry(du.rect(89, 15, 91, 14));

  make_label(this, du, QStringLiteral("指示灯个数："), 42);
  led_box_ = make_choice(this, du, 1018, 42, {"1", "2", "3", "4", "5"});
  make_label(this, du, QStringLiteral("输出个数："), 66);
  output_box_ = make_choice(this, du, 1019, 66, {"1", "2", "3", "4"});
  make_label(this, du, QStringLiteral("电平输入个数："), 93);
  input_box_ = make_choice(this, du, 1020, 93, {"1", "2", "3", "4"});
  make_label(this, du, QStringLiteral("模拟量输入个数："), 119);
  analog_box_ = make_choice(this, du, 1021, 119, {"0", "1", "2", "3", "4", "5"});
  make_label(this, du, QStringLiteral("串口个数："), 146);
  uart_box_ = make_choice(this, du, 1022, 146, {"1", "2", "3", "4"});

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  set_control_id(ok, 1);
  ok->setDefault(true);
  ok->setGeometry(du.rect(65, 193, 50, 14));
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  set_control_id(cancel, 2);
  cancel->setGeometry(du.rect(174, 193, 50, 14));
  connect(ok, &QPushButton::clicked, this, [this] {
    read_controls();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CSettingDialog::exec() {
  serial_edit_->setText(serial_number);
  led_box_->setCurrentIndex(led_position);
  output_box_->setCurrentIndex(output_position);
  input_box_->setCurrentIndex(input_position);
  analog_box_->setCurrentIndex(analog_position);
  uart_box_->setCurrentIndex(uart_position);
  return QDialog::exec();
}

void CSettingDialog::read_controls() {
  serial_number = serial_edit_->text();
  // Text that matches no item keeps the previous count rather than building
  // a panel with no (or -1) ports.
  auto take = [](const QComboBox* box, int& position) {
    const int typed = typed_position(box);
    if (typed >= 0) position = typed;
  };
  take(led_box_, led_position);
  take(output_box_, output_position);
  take(input_box_, input_position);
  take(analog_box_, analog_position);
  take(uart_box_, uart_position);
}
