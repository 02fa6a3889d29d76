// The settings dialog: the box's serial number and port counts.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;

class CSettingDialog : public QDialog {
  Q_OBJECT
public:
  explicit CSettingDialog(QWidget* parent = nullptr);

  // Bound values: filled before the dialog is shown, read after OK.
  QString serial_number;
  int led_position = 1;
  int output_position = 0;
  int input_position = 0;
  int analog_position = 0;
  int uart_position = 1;

  int exec() override;

private:
  void read_controls();

  QLineEdit* serial_edit_ = nullptr;
  QComboBox* led_box_ = nullptr;
  QComboBox* output_box_ = nullptr;
  QComboBox* input_box_ = nullptr;
  QComboBox* analog_box_ = nullptr;
  QComboBox* uart_box_ = nullptr;
};
