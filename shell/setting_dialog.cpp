/*
 * Builds the settings form from a DeviceConfig and a WindowSettings, one widget per editable
 * field, and reads the widgets back through config() and settings(). Both getters start from the
 * copies taken at construction, so fields the dialog has no widget for, such as word wrap or the
 * recent scripts, pass through unchanged. The widgets are only read, never reset, so the getters
 * return the user's edits whether the dialog was accepted or not; the caller decides by the
 * dialog's result.
 */
#include "shell/setting_dialog.h"

#include <QComboBox>

#include <algorithm>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "shell/control_id.h"

using corvane::DeviceConfig;

CSettingDialog::CSettingDialog(const DeviceConfig& config, const WindowSettings& settings, bool running,
                               QWidget* parent)
    : QDialog(parent), config_(config), settings_(settings) {
  setWindowTitle(tr("参数设置"));
  auto* layout = new QVBoxLayout(this);

  // The note is the only thing `running` changes: the device group is built and read the same way
  // either way.
  if (running) {
    auto* note = new QLabel(tr("脚本正在运行：设备设置在下次运行时生效。"), this);
    set_control_id(note, control::SETTING_RUN_NOTE);
    note->setWordWrap(true);
    layout->addWidget(note);
  }

  auto* device = new QGroupBox(tr("设备"), this);
  auto* device_form = new QFormLayout(device);
  serial_edit_ = new QLineEdit(config.serial_number, device);
  set_control_id(serial_edit_, control::SETTING_SERIAL);
  device_form->addRow(tr("序列号："), serial_edit_);
  // Each count starts at 1 except the analog inputs, which may be 0; the upper ends are
  // DeviceConfig's limits.
  led_box_ = make_count(control::SETTING_LEDS, 1, DeviceConfig::MAX_LEDS, config.leds);
  device_form->addRow(tr("指示灯个数："), led_box_);
  output_box_ = make_count(control::SETTING_OUTPUTS, 1, DeviceConfig::MAX_OUTPUTS, config.outputs);
  device_form->addRow(tr("输出个数："), output_box_);
  input_box_ = make_count(control::SETTING_INPUTS, 1, DeviceConfig::MAX_INPUTS, config.inputs);
  device_form->addRow(tr("电平输入个数："), input_box_);
  analog_box_ = make_count(control::SETTING_ANALOG, 0, DeviceConfig::MAX_ANALOG, config.analog);
  device_form->addRow(tr("模拟量输入个数："), analog_box_);
  uart_box_ = make_count(control::SETTING_UARTS, 1, DeviceConfig::MAX_UARTS, config.uarts);
  device_form->addRow(tr("串口个数："), uart_box_);
  layout->addWidget(device);

  auto* window = new QGroupBox(tr("窗口"), this);
  auto* window_form = new QFormLayout(window);
  log_lines_ = new QSpinBox(window);
  set_control_id(log_lines_, control::SETTING_LOG_LINES);
  // setValue clamps to this range, the same one load() applies, so a value outside it shows as the
  // nearest bound.
  log_lines_->setRange(WindowSettings::MIN_LOG_LINES, WindowSettings::MAX_LOG_LINES);
  // Each arrow step moves by ten thousand lines.
  log_lines_->setSingleStep(10000);
  log_lines_->setGroupSeparatorShown(true);
  log_lines_->setValue(settings.log_lines);
  window_form->addRow(tr("日志最多行数："), log_lines_);
  clear_on_run_ = new QCheckBox(tr("每次运行前清除日志"), window);
  set_control_id(clear_on_run_, control::SETTING_CLEAR_ON_RUN);
  clear_on_run_->setChecked(settings.clear_on_run);
  // An empty label puts the check box in the field column, lined up with the edits above it.
  window_form->addRow(QString(), clear_on_run_);
  log_file_ = new QLineEdit(settings.log_file, window);
  set_control_id(log_file_, control::SETTING_LOG_FILE);
  log_file_->setPlaceholderText(tr("不写入文件"));
  log_file_->setToolTip(tr("日志同时追加写入这个文件"));
  window_form->addRow(tr("日志文件："), log_file_);
  editor_ = new QLineEdit(settings.editor_command, window);
  set_control_id(editor_, control::SETTING_EDITOR);
  editor_->setPlaceholderText(tr("桌面默认程序"));
  editor_->setMinimumWidth(editor_->fontMetrics().averageCharWidth() * 32);
  editor_->setToolTip(tr("点击日志中的“at 文件:行”时运行的命令，例如 code -g {file}:{line}"));
  window_form->addRow(tr("编辑器命令："), editor_);
  language_ = new QComboBox(window);
  set_control_id(language_, control::SETTING_LANGUAGE);
  // Each item carries its Language as an int, which settings() casts back, so the items' order
  // does not matter.
  language_->addItem(tr("跟随系统"), static_cast<int>(Language::AUTOMATIC));
  // Each language is named in itself, so a user lost in the other one finds it.
  language_->addItem(QStringLiteral("中文"), static_cast<int>(Language::CHINESE));
  language_->addItem(QStringLiteral("English"), static_cast<int>(Language::ENGLISH));
  // All three Language values are added above, so findData finds an item for any of them.
  language_->setCurrentIndex(language_->findData(static_cast<int>(settings.language)));
  window_form->addRow(tr("语言："), language_);
  dap_port_ = new QSpinBox(window);
  set_control_id(dap_port_, control::SETTING_DAP_PORT);
  dap_port_->setRange(0, 65535);
  // The special text replaces the minimum, 0, in the display, which is the value that means no
  // debug port.
  dap_port_->setSpecialValueText(tr("关闭"));
  dap_port_->setValue(settings.dap_port);
  dap_port_->setToolTip(tr("编辑器通过此端口（仅 127.0.0.1）附加调试器，调试窗口的下一次运行；0 为关闭"));
  window_form->addRow(tr("调试端口："), dap_port_);
  clock_ = new QComboBox(window);
  set_control_id(clock_, control::SETTING_CLOCK);
  // The item data are the virtual_speed values themselves: -1 real time, 0 as fast as possible,
  // else the speed factor.
  clock_->addItem(tr("真实时间"), -1);
  clock_->addItem(tr("虚拟时间 1×"), 1);
  clock_->addItem(tr("虚拟时间 10×"), 10);
  clock_->addItem(tr("虚拟时间 100×"), 100);
  clock_->addItem(tr("虚拟时间 尽快"), 0);
  // A stored speed with no item, such as 50 (which load's clamp to -1..100 lets through), makes
  // findData return -1; std::max turns that into index 0, real time.
  clock_->setCurrentIndex(std::max(0, clock_->findData(settings.virtual_speed)));
  clock_->setToolTip(tr("虚拟时间只随脚本运行而走，脚本等待时跳到下一件到期的事；运行时不连接主机串口"));
  window_form->addRow(tr("时钟："), clock_);
  layout->addWidget(window);

  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(tr("确定"), this);
  set_control_id(ok, control::OK);
  // The default button is the one Enter presses.
  ok->setDefault(true);
  auto* cancel = new QPushButton(tr("取消"), this);
  set_control_id(cancel, control::CLOSE);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// One item per value from `first` to `last` inclusive, each with its number as data; a `current`
// outside that range falls back to the first item, so leds 0 with first 1 shows and returns 1.
QComboBox* CSettingDialog::make_count(int id, int first, int last, int current) {
  auto* box = new QComboBox(this);
  set_control_id(box, id);
  for (int n = first; n <= last; ++n) box->addItem(QString::number(n), n);
  box->setCurrentIndex(std::max(0, box->findData(current)));
  return box;
}

// Only the six device fields shown here are overwritten; every other field keeps the value config_
// was built with.
DeviceConfig CSettingDialog::config() const {
  DeviceConfig c = config_;
  c.serial_number = serial_edit_->text();
  c.leds = led_box_->currentData().toInt();
  c.outputs = output_box_->currentData().toInt();
  c.inputs = input_box_->currentData().toInt();
  c.analog = analog_box_->currentData().toInt();
  c.uarts = uart_box_->currentData().toInt();
  return c;
}

WindowSettings CSettingDialog::settings() const {
  WindowSettings s = settings_;
  s.log_lines = log_lines_->value();
  // Trimmed, so text of only spaces becomes empty and means the desktop's handler; the log file
  // below is trimmed the same way.
  s.editor_command = editor_->text().trimmed();
  s.language = static_cast<Language>(language_->currentData().toInt());
  s.dap_port = dap_port_->value();
  s.virtual_speed = clock_->currentData().toInt();
  s.clear_on_run = clear_on_run_->isChecked();
  s.log_file = log_file_->text().trimmed();
  return s;
}
