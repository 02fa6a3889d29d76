#include "shell/corvane_dlg.h"

#include <algorithm>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include "runtime/script_loader.h"
#include "runtime/virtual_port.h"
#include "runtime/workbench_core.h"
#include "shell/about_dlg.h"
#include "shell/control_id.h"
#include "shell/dialog_units.h"
#include "shell/manual.h"
#include "shell/panel_images.h"
#include "shell/port_choices.h"
#include "shell/setting_dialog.h"

using corvane::DeviceConfig;
using corvane::WorkbenchCore;

namespace {

constexpr int ID_RUN = 1000, ID_PATH = 1001, ID_BROWSE = 1002, ID_LOG = 1003, ID_CHECK_CODE = 1004;
constexpr int ID_SETTINGS = 1005, ID_LED_ROW = 1006, ID_OUTPUT_ROW = 1007, ID_INPUT_ROW = 1008;
constexpr int ID_UART_ROW = 1009, ID_ANALOG_ROW = 1010, ID_SERIAL = 1011, ID_MANUAL = 1015, ID_CLOSE = 2;
constexpr int ID_LED = 3000, ID_OUTPUT = 3100, ID_INPUT = 3200, ID_ANALOG_VALUE = 3300, ID_ANALOG_LABEL = 3350;
constexpr int ID_UART_CHOOSER = 3400, ID_UART_LABEL = 3450;
const QString RUN_CAPTION = QStringLiteral("运行");
const QString STOP_CAPTION = QStringLiteral("停止");

void show_image(QToolButton* button, PanelImage image) {
  if (!button) return;
  const QPixmap pixmap = panel_pixmap(image);
  button->setIcon(QIcon(pixmap));
  button->setIconSize(QSize(50, 50));
  button->update();
}

}  // namespace

CCorvaneDlg::CCorvaneDlg(WorkbenchCore& core, QWidget* parent) : QDialog(parent), core_(core) {
  setWindowTitle(QStringLiteral("Corvane"));
  setWindowIcon(application_icon());
  setSizeGripEnabled(true);
  const DialogUnits du(font());
  resize(du.x(754), du.y(465));

  make_label(QStringLiteral("脚本"), -1, du.rect(20, 23, 27, 8));
  path_edit_ = new QLineEdit(this);
  set_control_id(path_edit_, ID_PATH);
  path_edit_->setGeometry(du.rect(57, 21, 262, 14));
  make_button(QStringLiteral("浏览"), ID_BROWSE, du.rect(333, 21, 50, 14));
  run_button_ = make_button(RUN_CAPTION, ID_RUN, du.rect(398, 21, 50, 14));
  check_code_label_ = make_label(QString(), ID_CHECK_CODE, du.rect(170, 41, 81, 8));
  make_label(QStringLiteral("调试信息"), -1, du.rect(20, 60, 51, 8));

  log_ = new QPlainTextEdit(this);
  set_control_id(log_, ID_LOG);
  log_->setGeometry(du.rect(21, 74, 430, 309));
  log_->setUndoRedoEnabled(false);
  log_->setMaximumBlockCount(0);  // never trimmed
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  make_button(QStringLiteral("关闭"), ID_CLOSE, du.rect(353, 421, 50, 14));
  serial_label_ = make_label(QStringLiteral("序列号"), ID_SERIAL, du.rect(489, 25, 143, 8));
  make_button(QStringLiteral("设置"), ID_SETTINGS, du.rect(647, 22, 50, 14));
  auto* manual = make_label(QStringLiteral("<a href=\"manual\">手册</a>"), ID_MANUAL, du.rect(713, 24, 18, 10));
  manual->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(manual, &QLabel::linkActivated, this, [] { open_manual(); });
  make_label(QStringLiteral("指示灯"), ID_LED_ROW, du.rect(489, 46, 22, 8));
  make_label(QStringLiteral("输出"), ID_OUTPUT_ROW, du.rect(489, 126, 15, 8));
  make_label(QStringLiteral("电平输入"), ID_INPUT_ROW, du.rect(489, 211, 28, 8));
  make_label(QStringLiteral("模拟量输入"), ID_ANALOG_ROW, du.rect(489, 289, 35, 8));
  make_label(QStringLiteral("串口"), ID_UART_ROW, du.rect(489, 358, 15, 8));

  connect(find_control<QPushButton>(this, ID_RUN), &QPushButton::clicked, this, &CCorvaneDlg::on_run);
  connect(find_control<QPushButton>(this, ID_BROWSE), &QPushButton::clicked, this, &CCorvaneDlg::on_browse);
  connect(find_control<QPushButton>(this, ID_SETTINGS), &QPushButton::clicked, this, &CCorvaneDlg::on_settings);
  connect(find_control<QPushButton>(this, ID_CLOSE), &QPushButton::clicked, this, &QDialog::reject);
  // The standard help command opens the manual.
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [] { open_manual(); });

  core_.set_view(this);
  set_serial_number(QStringLiteral("QX07000001"));
  build_panel(2, 1, 1, 0, 2);
  core_.set_log_flush_interval(500);
}

CCorvaneDlg::~CCorvaneDlg() {
  // Stop the run first; log texts still queued are dropped with the view.
  core_.stop();
  core_.set_view(nullptr);
}

QPushButton* CCorvaneDlg::make_button(const QString& text, int id, QRect r) {
  auto* b = new QPushButton(text, this);
  set_control_id(b, id);
  b->setAutoDefault(false);
  b->setGeometry(r);
  return b;
}

QLabel* CCorvaneDlg::make_label(const QString& text, int id, QRect r) {
  auto* l = new QLabel(text, this);
  set_control_id(l, id);
  // Wide (CJK) glyphs may need more room than the layout gives; never clip them.
  r.setWidth(std::max(r.width(), l->sizeHint().width()));
  l->setGeometry(r);
  return l;
}

QRect CCorvaneDlg::anchor(int id) const {
  const QWidget* w = find_control(this, id);
  return w ? w->geometry() : QRect();
}

QString CCorvaneDlg::script_path() const { return path_edit_->text(); }
void CCorvaneDlg::set_script_path(const QString& path) { path_edit_->setText(path); }
QString CCorvaneDlg::check_code_text() const { return check_code_label_->text(); }

// ---- panel -------------------------------------------------------------------

void CCorvaneDlg::clear_panel() {
  auto drop = [](auto& list) {
    for (auto* w : list) delete w;
    list.clear();
  };
  drop(leds_);
  drop(outputs_);
  drop(inputs_);
  drop(analog_labels_);
  drop(analog_values_);
  drop(uart_labels_);
  drop(uart_choosers_);
}

void CCorvaneDlg::build_panel(int leds, int outputs, int inputs, int analog, int uarts) {
  clear_panel();
  DeviceConfig cfg = core_.config();
  cfg.leds = leds;
  cfg.outputs = outputs;
  cfg.inputs = inputs;
  cfg.analog = analog;
  cfg.uarts = uarts;
  cfg.clamp();
  core_.rebuild_panel(cfg);
  counts_[0] = cfg.leds;
  counts_[1] = cfg.outputs;
  counts_[2] = cfg.inputs;
  counts_[3] = cfg.analog;
  counts_[4] = cfg.uarts;

  auto image_button = [this](const std::string& label, int id, QRect r, PanelImage image, bool clickable) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromStdString(label));
    set_control_id(b, id);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    b->setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    b->setGeometry(r);
    show_image(b, image);
    b->show();
    return b;
  };

  QRect a = anchor(ID_LED_ROW);
  for (int k = 0; k < cfg.leds; ++k)
    leds_.push_back(image_button(cfg.led_label(k), ID_LED + k, QRect(a.left() + 80 * k, a.bottom() + 1, 100, 80), IMAGE_LED_OFF, false));
  a = anchor(ID_OUTPUT_ROW);
  for (int k = 0; k < cfg.outputs; ++k)
    outputs_.push_back(image_button(DeviceConfig::output_label(k), ID_OUTPUT + k, QRect(a.left() + 90 * k, a.bottom() + 1, 80, 80), IMAGE_OUTPUT_OFF, false));
  a = anchor(ID_INPUT_ROW);
  for (int k = 0; k < cfg.inputs; ++k) {
    auto* b = image_button(DeviceConfig::input_label(k), ID_INPUT + k, QRect(a.left() + 90 * k, a.bottom() + 1, 80, 80), IMAGE_INPUT_LOW, true);
    connect(b, &QToolButton::clicked, this, [this, k] { core_.toggle_input(k); });
    inputs_.push_back(b);
  }
  a = anchor(ID_ANALOG_ROW);
  for (int k = 0; k < cfg.analog; ++k) {
    auto* label = make_label(QString::fromStdString(DeviceConfig::analog_label(k)), ID_ANALOG_LABEL + k, QRect(a.left() + 80 * k, a.bottom() + 1, 50, 30));
    label->show();
    analog_labels_.push_back(label);
    auto* value = new QLineEdit(k == 0 ? QStringLiteral("12.0") : QStringLiteral("0"), this);
    set_control_id(value, ID_ANALOG_VALUE + k);
    value->setGeometry(a.left() + 80 * k, a.bottom() + 1 + 30, 50, 20);
    connect(value, &QLineEdit::textChanged, this, [this, k](const QString& text) { core_.set_analog_text(k, text); });
    value->show();
    analog_values_.push_back(value);
  }
  a = anchor(ID_UART_ROW);
  const QStringList ports = serial_chooser_names();
  for (int k = 0; k < cfg.uarts; ++k) {
    auto* label = make_label(QStringLiteral("UART%1").arg(k + 1), ID_UART_LABEL + k, QRect(a.left() + 100 * k, a.bottom() + 1, 50, 30));
    label->show();
    uart_labels_.push_back(label);
    auto* chooser = new QComboBox(this);
    set_control_id(chooser, ID_UART_CHOOSER + k);
    chooser->setEditable(true);
    chooser->addItems(ports);
    if (!ports.isEmpty()) chooser->setCurrentIndex(0);
    chooser->setGeometry(a.left() + 100 * k, a.bottom() + 1 + 30, 70, chooser->sizeHint().height());
    connect(chooser, &QComboBox::currentTextChanged, this, [this] { push_serial_choices(); });
    chooser->show();
    uart_choosers_.push_back(chooser);
  }
  push_serial_choices();
}

void CCorvaneDlg::push_serial_choices() {
  QStringList names;
  for (int k = 0; k < uart_choosers_.size(); ++k) {
    QComboBox* chooser = uart_choosers_[k];
    QString name = chooser->currentText();
    if (name == QLatin1String(VIRTUAL_PORT_CHOICE)) {
      // A virtual port lives as long as the window, so a terminal attached
      // to its other end survives runs.
      auto& port = virtual_ports_[k];
      if (!port) {
        QString why;
        port = corvane::VirtualPort::create(&why);
        const QString line = port ? QStringLiteral("UART%1: attach to %2\r\n").arg(k + 1).arg(port->user_path())
                                  : QStringLiteral("UART%1: no virtual port: %2\r\n").arg(k + 1).arg(why);
        append_log(line.toStdString());
      }
      if (port) {
        name = port->bridge_path();
        chooser->setToolTip(QStringLiteral("attach a terminal to %1").arg(port->user_path()));
      }
    }
    names << name;
  }
  core_.set_serial_choices(names);
}

void CCorvaneDlg::set_serial_number(const QString& sn) {
  serial_number_ = sn;
  serial_label_->setText(QStringLiteral("序列号：") + sn);
  core_.set_serial_number(sn);
}

void CCorvaneDlg::show_led(int k, int level) {
  if (k >= 0 && k < leds_.size()) show_image(leds_[k], level ? IMAGE_LED_ON : IMAGE_LED_OFF);
}
void CCorvaneDlg::show_output(int k, int level) {
  if (k >= 0 && k < outputs_.size()) show_image(outputs_[k], level ? IMAGE_OUTPUT_ON : IMAGE_OUTPUT_OFF);
}
void CCorvaneDlg::show_input(int k, int level) {
  if (k >= 0 && k < inputs_.size()) show_image(inputs_[k], level ? IMAGE_INPUT_HIGH : IMAGE_INPUT_LOW);
}

// ---- log ---------------------------------------------------------------------

void CCorvaneDlg::append_log(std::string_view text) {
  if (text.empty()) return;
  // One insertion at the end, caret there, scrolled so the end is visible.
  QTextCursor cursor = log_->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  log_->setTextCursor(cursor);
  log_->setFocus();
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

// ---- run / stop ----------------------------------------------------------------

void CCorvaneDlg::run_began() {}

void CCorvaneDlg::run_ended(int) { run_button_->setText(RUN_CAPTION); }

void CCorvaneDlg::on_run() {
  if (core_.running()) {
    run_button_->setText(RUN_CAPTION);
    core_.stop();
    return;
  }
  push_serial_choices();
  switch (core_.run(script_path())) {
    case WorkbenchCore::STARTED:
      run_button_->setText(STOP_CAPTION);
      break;
    case WorkbenchCore::OPEN_FAILED:
      QMessageBox::warning(this, windowTitle(), QStringLiteral("打开脚本失败！"));
      break;
    case WorkbenchCore::NO_MEMORY:
      QMessageBox::warning(this, windowTitle(), QStringLiteral("内存不足！"));
      break;
    case WorkbenchCore::SHORT_READ:
    case WorkbenchCore::BUSY:
      break;
  }
}

void CCorvaneDlg::on_browse() {
  const QString path = QFileDialog::getOpenFileName(this);
  if (!path.isEmpty()) browse_file(path);
}

void CCorvaneDlg::browse_file(const QString& path) {
  set_script_path(path);
  check_code_label_->clear();
  check_code_label_->setText(corvane::inspect_script(path, corvane::key_word()));
}

void CCorvaneDlg::on_settings() {
  CSettingDialog dialog(this);
  dialog.serial_number = serial_number_;
  dialog.led_position = counts_[0] - 1;
  dialog.output_position = counts_[1] - 1;
  dialog.input_position = counts_[2] - 1;
  dialog.analog_position = counts_[3];
  dialog.uart_position = counts_[4] - 1;
  if (dialog.exec() != QDialog::Accepted) return;
  set_serial_number(dialog.serial_number);
  build_panel(dialog.led_position + 1, dialog.output_position + 1, dialog.input_position + 1,
              dialog.analog_position, dialog.uart_position + 1);
}

void CCorvaneDlg::on_about() {
  CAboutDlg about(this);
  about.exec();
}

// Linux has no window system menu: the About entry lives in the window's
// context menu instead.
void CCorvaneDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("关于 Corvane(&A)..."), this, &CCorvaneDlg::on_about);
  menu.exec(event->globalPos());
}
