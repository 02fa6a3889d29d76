// The settings dialog: the box's serial number and port counts (a
// DeviceConfig) and the window's own preferences. Counts are chosen from
// lists of their valid values, so no invalid count can be entered.
#pragma once

#include <QDialog>

#include "runtime/device_config.h"
#include "shell/window_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class CSettingDialog : public QDialog {
  Q_OBJECT
public:
  // `running`: a script runs, so the device settings take effect at the
  // next run; the dialog says so.
  CSettingDialog(const corvane::DeviceConfig& config, const WindowSettings& settings, bool running,
                 QWidget* parent = nullptr);

  // The values as the user left them (read after OK).
  corvane::DeviceConfig config() const;
  WindowSettings settings() const;

private:
  QComboBox* make_count(int id, int first, int last, int current);

  corvane::DeviceConfig config_;
  WindowSettings settings_;
  QLineEdit* serial_edit_ = nullptr;
  QComboBox* led_box_ = nullptr;
  QComboBox* output_box_ = nullptr;
  QComboBox* input_box_ = nullptr;
  QComboBox* analog_box_ = nullptr;
  QComboBox* uart_box_ = nullptr;
  QSpinBox* log_lines_ = nullptr;
  QLineEdit* editor_ = nullptr;
  QComboBox* language_ = nullptr;
  QSpinBox* dap_port_ = nullptr;
  QComboBox* clock_ = nullptr;
  QCheckBox* clear_on_run_ = nullptr;
  QLineEdit* log_file_ = nullptr;
};
