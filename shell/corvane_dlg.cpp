#include "shell/corvane_dlg.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "engine/api.h"
#include "runtime/script_host.h"
#include "runtime/device_event.h"
#include "runtime/script_loader.h"
#include "runtime/virtual_port.h"
#include "runtime/workbench_core.h"
#include "shell/about_dlg.h"
#include "shell/analog_input.h"
#include "shell/control_id.h"
#include "shell/debug_port.h"
#include "shell/dialog_units.h"
#include "shell/find_bar.h"
#include "shell/io_monitor.h"
#include "shell/language.h"
#include "shell/log_view.h"
#include "shell/manual_window.h"
#include "shell/panel_images.h"
#include "shell/plotter.h"
#include "shell/runtime_notice.h"
#include "shell/port_chooser.h"
#include "shell/screen_fit.h"
#include "shell/setting_dialog.h"
#include "shell/socket_view.h"
#include "shell/timeline.h"
#include "shell/world_chooser.h"
#include "world/virtual_world_clock.h"
#include "world/world.h"

using corvane::DeviceConfig;
using corvane::WorkbenchCore;

namespace {

enum Row { LED_ROW, OUTPUT_ROW, INPUT_ROW, ANALOG_ROW, UART_ROW };
constexpr int ROW_IDS[5] = {control::LED_ROW, control::OUTPUT_ROW, control::INPUT_ROW, control::ANALOG_ROW,
                            control::UART_ROW};

void show_image(QToolButton* button, PanelImage image) {
  if (!button) return;
  button->setIcon(QIcon(panel_pixmap(image)));
  button->update();
}

bool start_detached(const EditorCommand& command, QString* why) {
  QProcess process;
  process.setProgram(command.program);
  process.setArguments(command.arguments);
  if (process.startDetached()) return true;
  *why = process.errorString();
  return false;
}

// "m:ss", or "h:mm:ss" from an hour on.
QString elapsed_text(qint64 ms) {
  const qint64 s = ms / 1000;
  if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The world files the recent scripts ran with, each once.
QStringList known_worlds(const WindowSettings& settings) {
  QStringList paths;
  for (const QString& p : settings.script_worlds)
    if (!p.isEmpty() && !paths.contains(p)) paths << p;
  return paths;
}

bool is_script_url(const QUrl& url) {
  return url.isLocalFile() && url.toLocalFile().endsWith(QLatin1String(".js"), Qt::CaseInsensitive);
}

}  // namespace

CCorvaneDlg::CCorvaneDlg(WorkbenchCore& core, QWidget* parent)
    : QDialog(parent), core_(core), start_program_(start_detached), debug_port_(std::make_unique<DebugPort>(core)) {
  setWindowTitle(QStringLiteral("Corvane"));
  setWindowIcon(application_icon());
  setAcceptDrops(true);
  const DialogUnits du(font());

  // Left: the script row, the log and its tools; right: the device panel.
  auto* left = new QVBoxLayout;
  auto* script_row = new QHBoxLayout;
  script_caption_ = make_label(-1);
  script_caption_->setMinimumWidth(du.x(33));
  path_box_ = new QComboBox(this);
  set_control_id(path_box_, control::PATH_CHOOSER);
  path_box_->setEditable(true);
  path_box_->setInsertPolicy(QComboBox::NoInsert);
  path_box_->setMinimumWidth(du.x(100));
  path_edit_ = path_box_->lineEdit();
  set_control_id(path_edit_, control::PATH);
  path_edit_->setAcceptDrops(false);  // a dropped script goes to the window
  browse_button_ = make_button(control::BROWSE);
  run_button_ = make_button(control::RUN);
  script_row->addWidget(script_caption_);
  script_row->addWidget(path_box_, 1);
  script_row->addSpacing(du.x(10));
  script_row->addWidget(browse_button_);
  script_row->addSpacing(du.x(10));
  script_row->addWidget(run_button_);
  left->addLayout(script_row);
  // Under the script, the world it reaches, and the script's check code.
  auto* check_row = new QHBoxLayout;
  world_caption_ = make_label(control::WORLD_CAPTION);
  world_caption_->setMinimumWidth(du.x(33));
  world_chooser_ = new WorldChooser(this);
  set_control_id(world_chooser_, control::WORLD);
  world_caption_->setBuddy(world_chooser_);
  check_code_label_ = make_label(control::CHECK_CODE);
  check_row->addWidget(world_caption_);
  check_row->addWidget(world_chooser_);
  check_row->addSpacing(du.x(10));
  check_row->addWidget(check_code_label_, 1);
  left->addLayout(check_row);
  // The log and the views of the box's lines share the room, one at a time.
  views_ = new QTabWidget(this);
  set_control_id(views_, control::VIEWS);
  views_->setDocumentMode(true);
  auto* log_page = new QWidget(views_);
  auto* log_column = new QVBoxLayout(log_page);
  log_column->setContentsMargins(0, 0, 0, 0);
  log_ = new LogView(log_page);
  set_control_id(log_, control::LOG);
  log_->setMinimumSize(du.x(200), du.y(80));
  log_column->addWidget(log_, 1);
  find_bar_ = new FindBar(log_page);
  log_column->addWidget(find_bar_);
  views_->addTab(log_page, QString());
  socket_view_ = new SocketView(views_);
  set_control_id(socket_view_, control::SOCKET_VIEW);
  views_->addTab(socket_view_, QString());
  plotter_ = new Plotter(views_);
  set_control_id(plotter_, control::PLOTTER);
  views_->addTab(plotter_, QString());
  timeline_ = new Timeline(views_);
  set_control_id(timeline_, control::TIMELINE);
  views_->addTab(timeline_, QString());
  left->addWidget(views_, 1);
  capture_ = std::make_unique<IoCapture>(core_.run_stream());
  connect(capture_.get(), &IoCapture::chunks, this, &CCorvaneDlg::show_chunks);
  connect(plotter_, &Plotter::export_requested, this, &CCorvaneDlg::export_plot);
  // The analog inputs and the outputs are sampled into the plot while a run goes.
  plot_tick_.setInterval(100);
  connect(&plot_tick_, &QTimer::timeout, this, &CCorvaneDlg::sample_plot);
  auto* bottom_row = new QHBoxLayout;
  rerun_box_ = new QCheckBox(this);
  set_control_id(rerun_box_, control::RERUN_ON_SAVE);
  close_button_ = make_button(control::CLOSE);
  bottom_row->addWidget(rerun_box_);
  bottom_row->addStretch(1);
  bottom_row->addWidget(close_button_);
  bottom_row->addSpacing(du.x(48));
  left->addLayout(bottom_row);

  auto* columns = new QHBoxLayout;
  columns->setContentsMargins(du.x(14), du.y(14), du.x(14), du.y(6));
  columns->addLayout(left, 1);
  columns->addSpacing(du.x(38));
  // The panel scrolls rather than push the window off a small screen.
  panel_scroll_ = new QScrollArea(this);
  panel_scroll_->setFrameShape(QFrame::NoFrame);
  panel_scroll_->setWidgetResizable(true);
  panel_scroll_->setWidget(make_panel());
  panel_scroll_->setMinimumWidth(du.x(150));
  panel_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  right->addLayout(make_panel_header());
  right->addWidget(panel_scroll_, 1);
  columns->addLayout(right);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addLayout(columns, 1);
  root->addWidget(make_status_bar());

  wire_actions();
  retranslate();
  apply_settings(settings_);

  // The original size, but never larger than the screen's free area, frame included.
  fit_to_screen(this, QSize(du.x(754), du.y(465)));

  core_.set_view(this);
  apply_config(DeviceConfig());
  core_.set_log_flush_interval(500);
}

// One small slot per user action.
void CCorvaneDlg::wire_actions() {
  connect(run_button_, &QPushButton::clicked, this, &CCorvaneDlg::on_run_clicked);
  connect(browse_button_, &QPushButton::clicked, this, &CCorvaneDlg::on_browse);
  connect(settings_button_, &QPushButton::clicked, this, &CCorvaneDlg::on_settings);
  connect(close_button_, &QPushButton::clicked, this, &CCorvaneDlg::reject);
  connect(manual_link_, &QLabel::linkActivated, this, [this] { open_manual(this); });
  connect(path_edit_, &QLineEdit::returnPressed, this, &CCorvaneDlg::run_if_idle);
  connect(path_edit_, &QLineEdit::textChanged, this, &CCorvaneDlg::update_check_code);
  connect(path_edit_, &QLineEdit::textChanged, this, &CCorvaneDlg::restore_script_choices);
  connect(world_chooser_, &WorldChooser::chosen, this, &CCorvaneDlg::choose_world);
  connect(world_chooser_, &WorldChooser::browse_requested, this, &CCorvaneDlg::browse_world);
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, [this] { open_manual(this); });
  connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, &CCorvaneDlg::run_if_idle);
  connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5), this), &QShortcut::activated, this,
          &CCorvaneDlg::stop_if_running);
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5), this), &QShortcut::activated, this,
          &CCorvaneDlg::restart);

  connect(log_, &LogView::trace_activated, this, &CCorvaneDlg::open_trace);
  connect(log_->find_action(), &QAction::triggered, find_bar_, &FindBar::open);
  connect(log_->find_next_action(), &QAction::triggered, this, [this] { find_in_log(find_bar_->text(), false); });
  connect(log_->find_previous_action(), &QAction::triggered, this, [this] { find_in_log(find_bar_->text(), true); });
  connect(find_bar_, &FindBar::find, this, &CCorvaneDlg::find_in_log);
  connect(log_->save_action(), &QAction::triggered, this, &CCorvaneDlg::save_log);
  connect(log_->wrap_action(), &QAction::toggled, this, [this](bool on) {
    settings_.word_wrap = on;
    save_settings();
  });
  connect(log_->utf8_action(), &QAction::toggled, this, [this](bool on) {
    settings_.utf8_view = on;
    save_settings();
  });
  connect(log_->monospace_action(), &QAction::toggled, this, [this](bool on) {
    settings_.monospace = on;
    save_settings();
  });
  connect(log_->timestamps_action(), &QAction::toggled, this, [this](bool on) {
    settings_.timestamps = on;
    save_settings();
  });
  connect(rerun_box_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.rerun_on_save = on;
    save_settings();
    watch_script();
  });
  rerun_delay_.setSingleShot(true);
  rerun_delay_.setInterval(300);  // an editor's save is often several writes
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { rerun_delay_.start(); });
  connect(&rerun_delay_, &QTimer::timeout, this, &CCorvaneDlg::rerun_changed_script);
  rerun_end_wait_.setSingleShot(true);
  rerun_end_wait_.setInterval(3000);
  connect(&rerun_end_wait_, &QTimer::timeout, this, &CCorvaneDlg::rerun_after_stop);
  elapsed_tick_.setInterval(500);
  connect(&elapsed_tick_, &QTimer::timeout, this, &CCorvaneDlg::show_elapsed);
  connect(debug_port_.get(), &DebugPort::attached_changed, this, &CCorvaneDlg::show_debugger);
  connect(debug_port_.get(), &DebugPort::run_held, this, [this](const QString& reason) {
    held_reason_ = reason;
    show_elapsed();
  });
  connect(debug_port_.get(), &DebugPort::editor_ready, this, [this] {
    if (!run_waits_for_debugger_) return;
    run_waits_for_debugger_ = false;
    run_if_idle();
  });
}

CCorvaneDlg::~CCorvaneDlg() {
  // Stop the run first; log texts still queued are dropped with the view.
  core_.stop();
  // The editor is let go before the window's parts go; the window is told nothing more.
  debug_port_->disconnect(this);
  debug_port_.reset();
  core_.set_view(nullptr);
}

QPushButton* CCorvaneDlg::make_button(int id) {
  auto* b = new QPushButton(this);
  set_control_id(b, id);
  b->setAutoDefault(false);
  b->setMinimumWidth(DialogUnits(font()).x(50));
  return b;
}

QLabel* CCorvaneDlg::make_label(int id) {
  auto* l = new QLabel(this);
  set_control_id(l, id);
  return l;
}

// The device panel keeps its place at the right while the log takes the
// room the window gains.
// The serial number, Settings and the manual link, above the panel: they
// stay in view, and clear of its scroll bar, when the panel scrolls.
QLayout* CCorvaneDlg::make_panel_header() {
  const DialogUnits du(font());
  auto* header = new QHBoxLayout;
  serial_label_ = make_label(control::SERIAL);
  settings_button_ = make_button(control::SETTINGS);
  manual_link_ = make_label(control::MANUAL);
  manual_link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  header->addWidget(serial_label_, 1);
  header->addWidget(settings_button_);
  header->addSpacing(du.x(16));
  header->addWidget(manual_link_);
  return header;
}

QWidget* CCorvaneDlg::make_panel() {
  const DialogUnits du(font());
  auto* panel = new QWidget(this);
  panel->setMinimumWidth(du.x(242));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (int r = 0; r < 5; ++r) {
    column->addStretch(1);
    row_captions_[r] = make_label(ROW_IDS[r]);
    column->addWidget(row_captions_[r]);
    column->addSpacing(2);
    rows_[r] = new QWidget(panel);
    column->addWidget(rows_[r], 0, Qt::AlignLeft);
  }
  column->addStretch(1);
  return panel;
}

QWidget* CCorvaneDlg::make_status_bar() {
  status_bar_ = new QStatusBar(this);
  set_control_id(status_bar_, control::STATUS_BAR);
  status_script_ = new QLabel(status_bar_);
  set_control_id(status_script_, control::STATUS_SCRIPT);
  status_elapsed_ = new QLabel(status_bar_);
  set_control_id(status_elapsed_, control::STATUS_ELAPSED);
  status_result_ = new QLabel(status_bar_);
  set_control_id(status_result_, control::STATUS_RESULT);
  status_debug_ = new QLabel(status_bar_);
  set_control_id(status_debug_, control::STATUS_DEBUG);
  status_bar_->addPermanentWidget(status_debug_);
  status_debug_token_ = new QToolButton(status_bar_);
  set_control_id(status_debug_token_, control::STATUS_DEBUG_TOKEN);
  status_debug_token_->setText(tr("复制令牌"));
  status_debug_token_->setToolTip(tr("复制调试令牌：编辑器的附加配置中填入 \"token\""));
  status_debug_token_->setAutoRaise(true);
  status_debug_token_->hide();
  connect(status_debug_token_, &QToolButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(debug_port_->token()); });
  status_bar_->addPermanentWidget(status_debug_token_);
  status_bar_->addPermanentWidget(status_script_);
  status_bar_->addPermanentWidget(status_elapsed_);
  status_bar_->addPermanentWidget(status_result_);
  return status_bar_;
}

// Every text the user reads, in the current language.
void CCorvaneDlg::retranslate() {
  script_caption_->setText(tr("脚本"));
  world_caption_->setText(tr("世界"));
  world_chooser_->setToolTip(tr("世界文件：串口上的虚拟设备、网络上的虚拟对端、输入上的信号"));
  browse_button_->setText(tr("浏览"));
  run_button_->setText(showing_stop_ ? tr("停止") : tr("运行"));
  run_button_->setToolTip(showing_stop_ ? tr("停止脚本 (Shift+F5)") : tr("运行脚本 (F5)"));
  views_->setTabText(0, tr("调试信息"));
  views_->setTabText(views_->indexOf(socket_view_), tr("网络"));
  views_->setTabText(views_->indexOf(plotter_), tr("曲线"));
  views_->setTabText(views_->indexOf(timeline_), tr("时序"));
  close_button_->setText(tr("关闭"));
  settings_button_->setText(tr("设置"));
  manual_link_->setText(QStringLiteral("<a href=\"manual\">%1</a>").arg(tr("手册")));
  const char* captions[5] = {QT_TR_NOOP("指示灯"), QT_TR_NOOP("输出"), QT_TR_NOOP("电平输入"), QT_TR_NOOP("模拟量输入"),
                             QT_TR_NOOP("串口")};
  for (int r = 0; r < 5; ++r) row_captions_[r]->setText(tr(captions[r]));
  rerun_box_->setText(tr("保存时重新运行"));
  rerun_box_->setToolTip(tr("脚本文件在磁盘上改变时停止并重新运行它"));
  path_edit_->setPlaceholderText(tr("脚本文件的路径"));
  serial_label_->setText(tr("序列号：") + core_.config().serial_number);
  update_check_code();
  show_elapsed();
  show_debug_state();
}

void CCorvaneDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Once the window manager has framed the window, the real frame is known.
  if (!fitted_) {
    fitted_ = true;
    QTimer::singleShot(100, this, [this] { fit_to_screen(this, size()); });
  }
}

void CCorvaneDlg::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QDialog::changeEvent(event);
}

QString CCorvaneDlg::script_path() const { return path_edit_->text(); }
void CCorvaneDlg::set_script_path(const QString& path) { path_edit_->setText(path); }
QString CCorvaneDlg::check_code_text() const { return check_code_label_->text(); }

// The check code always belongs to the file the path box names.
void CCorvaneDlg::update_check_code() {
  const QString path = script_path();
  std::optional<std::uint16_t> code;
  if (QFileInfo(path).isFile()) code = corvane::script_check_code(path, corvane::key_word());
  check_code_label_->setText(code ? tr("校验码：0x%1").arg(QString::number(*code, 16).toUpper(), 4, QLatin1Char('0'))
                                  : QString());
}

// ---- settings ------------------------------------------------------------------

void CCorvaneDlg::use_settings_store(QSettings* store) {
  store_ = store;
  if (store_) apply_settings(WindowSettings::load(*store_));
}

void CCorvaneDlg::apply_settings(const WindowSettings& settings) {
  const bool new_language = settings.language != settings_.language;
  settings_ = settings;
  // A new speed holds at once, even for the run going; the clock itself at the next run.
  core_.set_virtual_speed(settings_.virtual_speed);
  log_->set_line_cap(settings_.log_lines);
  log_->set_word_wrap(settings_.word_wrap);
  log_->set_utf8_view(settings_.utf8_view);
  log_->set_monospace(settings_.monospace);
  log_->set_timestamps(settings_.timestamps);
  QString why;
  if (!log_->set_log_file(settings_.log_file, &why))
    show_notice(tr("无法写入日志文件 %1：%2").arg(QDir::toNativeSeparators(settings_.log_file), why).toStdString());
  {
    const QSignalBlocker block(rerun_box_);
    rerun_box_->setChecked(settings_.rerun_on_save);
  }
  refresh_recent();
  world_chooser_->set_known(known_worlds(settings_));
  watch_script();
  if (new_language) apply_language(settings_.language);
  update_debug_port();
  save_settings();
}

void CCorvaneDlg::save_settings() {
  if (store_) settings_.save(*store_);
}

void CCorvaneDlg::refresh_recent() {
  // Refilling the list must not change what the path box says.
  const QString text = script_path();
  const QSignalBlocker block(path_box_);
  path_box_->clear();
  for (const QString& path : settings_.recent_scripts) path_box_->addItem(QDir::toNativeSeparators(path), path);
  path_box_->setCurrentIndex(-1);
  path_edit_->setText(text);
}

void CCorvaneDlg::on_settings() {
  CSettingDialog dialog(core_.config(), settings_, core_.running(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  // A port the user sets now wins over the one given at start.
  if (dialog.settings().dap_port != settings_.dap_port) dap_port_override_.reset();
  apply_settings(dialog.settings());
  apply_config(dialog.config());
}

void CCorvaneDlg::apply_config(const DeviceConfig& config) {
  // The panel of a running script stays as the script knows it.
  if (core_.running()) {
    pending_config_ = config;
    status_bar_->showMessage(tr("设备设置将在下次运行时生效"), 5000);
    return;
  }
  pending_config_.reset();
  core_.set_serial_number(config.serial_number);
  // Same counts: the user's port choices, analog values and input states stay.
  const DeviceConfig now = core_.config();
  const bool same_counts = panel_built_ && now.leds == config.leds && now.outputs == config.outputs &&
                           now.inputs == config.inputs && now.analog == config.analog && now.uarts == config.uarts;
  if (!same_counts) core_.rebuild_panel(config);
  panel_built_ = true;
  serial_label_->setText(tr("序列号：") + core_.config().serial_number);
}

void CCorvaneDlg::apply_pending_config() {
  if (!pending_config_) return;
  const DeviceConfig config = *pending_config_;
  pending_config_.reset();
  apply_config(config);
}

// ---- debug port ----------------------------------------------------------------

void CCorvaneDlg::set_dap_port_override(int port) {
  dap_port_override_ = port;
  update_debug_port();
}

quint16 CCorvaneDlg::dap_port() const { return debug_port_->port(); }
QString CCorvaneDlg::dap_token() const { return debug_port_->token(); }

void CCorvaneDlg::update_debug_port() {
  const int wanted = dap_port_override_.value_or(settings_.dap_port);
  if (wanted == debug_port_->port()) return;
  if (wanted <= 0) {
    debug_port_->close();
  } else {
    QString why;
    if (debug_port_->listen(static_cast<quint16>(wanted), &why)) {
      show_notice(tr("调试端口 127.0.0.1:%1 已打开：编辑器用令牌 %2 附加").arg(wanted).arg(debug_port_->token()).toStdString());
    } else {
      show_notice(tr("无法打开调试端口 %1：%2").arg(wanted).arg(why).toStdString());
      status_bar_->showMessage(tr("无法打开调试端口 %1：%2").arg(wanted).arg(why), 10000);
    }
  }
  show_debug_state();
}

void CCorvaneDlg::run_when_debugger_ready() {
  if (!debug_port_->port()) {
    on_run();
    return;
  }
  run_waits_for_debugger_ = true;
  show_notice(tr("运行等待编辑器在 127.0.0.1:%1 上附加调试器").arg(debug_port_->port()).toStdString());
}

void CCorvaneDlg::show_debugger(const QString& peer) {
  show_notice((peer.isEmpty() ? tr("调试器已断开") : tr("调试器已从 %1 附加").arg(peer)).toStdString());
  show_debug_state();
}

corvane::WorkbenchView* CCorvaneDlg::attached_editor() const {
  return debug_port_ ? debug_port_->session_view() : nullptr;
}

void CCorvaneDlg::show_debug_state() {
  if (!status_debug_) return;
  const quint16 port = debug_port_->port();
  status_debug_->setText(debug_port_->attached() ? tr("调试器已附加") : port ? tr("调试端口 %1").arg(port) : QString());
  status_debug_->setToolTip(port ? tr("编辑器附加调试器的地址：127.0.0.1:%1，令牌：%2").arg(port).arg(debug_port_->token())
                                 : QString());
  status_debug_token_->setVisible(port != 0);
}

// ---- panel -------------------------------------------------------------------

void CCorvaneDlg::clear_panel() {
  for (QWidget* row : rows_) qDeleteAll(row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  leds_.clear();
  outputs_.clear();
  inputs_.clear();
  analog_values_.clear();
  uart_choosers_.clear();
}

void CCorvaneDlg::panel_rebuilt(const DeviceConfig& cfg) {
  // UARTs that stay keep the user's ports.
  const QStringList kept_ports = chosen_ports();
  clear_panel();
  // A short screen (a large scale factor) gets smaller images, so that the
  // rows fit without scrolling. Offscreen (tests, the README's pictures) the
  // platform's 800x600 screen is no real one.
  const bool short_screen = QGuiApplication::platformName() != QLatin1String("offscreen") && screen() &&
                            screen()->availableGeometry().height() < SHORT_SCREEN;
  const int image_size = short_screen ? 40 : 50, row_height = short_screen ? 66 : 80;
  auto image_button = [image_size](QWidget* row, const std::string& label, int id, QRect r, PanelImage image, bool clickable) {
    auto* b = new QToolButton(row);
    b->setIconSize(QSize(image_size, image_size));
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
  // Each row is as wide as its controls; its height stays when it is empty.
  auto fit = [](QWidget* row, int height) {
    int width = 0;
    for (const QWidget* w : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      width = std::max(width, w->geometry().right() + 1);
    row->setFixedSize(width, height);
  };

  for (int k = 0; k < cfg.leds; ++k)
    leds_.push_back(image_button(rows_[LED_ROW], cfg.led_label(k), control::LED + k, QRect(80 * k, 0, 100, row_height), IMAGE_LED_OFF, false));
  fit(rows_[LED_ROW], row_height);
  for (int k = 0; k < cfg.outputs; ++k)
    outputs_.push_back(image_button(rows_[OUTPUT_ROW], DeviceConfig::output_label(k), control::OUTPUT + k, QRect(90 * k, 0, 80, row_height), IMAGE_OUTPUT_OFF, false));
  fit(rows_[OUTPUT_ROW], row_height);
  for (int k = 0; k < cfg.inputs; ++k) {
    auto* b = image_button(rows_[INPUT_ROW], DeviceConfig::input_label(k), control::INPUT + k, QRect(90 * k, 0, 80, row_height), IMAGE_INPUT_LOW, true);
    // A momentary input is high only while the button is held, like a push button.
    connect(b, &QToolButton::clicked, this, [this, k] {
      if (!momentary_input(k)) core_.toggle_input(k);
    });
    connect(b, &QToolButton::pressed, this, [this, k] { if (momentary_input(k)) set_input_level(k, 1); });
    connect(b, &QToolButton::released, this, [this, k] { if (momentary_input(k)) set_input_level(k, 0); });
    b->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(b, &QToolButton::customContextMenuRequested, this, [this, b, k](const QPoint& at) {
      QMenu menu(this);
      QAction* push = menu.addAction(tr("按下时为高（按钮）"));
      push->setCheckable(true);
      push->setChecked(momentary_input(k));
      if (menu.exec(b->mapToGlobal(at)) == push) set_momentary_input(k, push->isChecked());
    });
    inputs_.push_back(b);
  }
  fit(rows_[INPUT_ROW], row_height);
  for (int k = 0; k < cfg.analog; ++k) {
    auto* label = new QLabel(QString::fromStdString(DeviceConfig::analog_label(k)), rows_[ANALOG_ROW]);
    set_control_id(label, control::ANALOG_LABEL + k);
    label->setGeometry(80 * k, 0, 50, 30);
    label->show();
    auto* input = new AnalogInput(k == 0 ? QStringLiteral("12.0") : QStringLiteral("0"), rows_[ANALOG_ROW]);
    set_control_id(input->edit(), control::ANALOG_VALUE + k);
    set_control_id(input->slider(), control::ANALOG_SLIDER + k);
    input->setGeometry(80 * k, 30, 70, input->sizeHint().height());
    connect(input, &AnalogInput::value_entered, this, [this, k](double v) { core_.set_analog_value(k, v); });
    input->show();
    analog_values_.push_back(input->edit());
  }
  fit(rows_[ANALOG_ROW], cfg.analog > 0 ? 30 + rows_[ANALOG_ROW]->findChild<AnalogInput*>()->height() : 50);
  int chooser_height = 0;
  for (int k = 0; k < cfg.uarts; ++k) {
    auto* label = new QLabel(QStringLiteral("UART%1").arg(k + 1), rows_[UART_ROW]);
    set_control_id(label, control::UART_LABEL + k);
    label->setGeometry(100 * k, 0, 50, 30);
    label->show();
    auto* chooser = new PortChooser(rows_[UART_ROW]);
    set_control_id(chooser, control::UART_CHOOSER + k);
    chooser->set_port(kept_ports.value(k));
    chooser_height = chooser->sizeHint().height();
    chooser->setGeometry(100 * k, 30, 90, chooser_height);
    connect(chooser, &QComboBox::currentTextChanged, this, [this] {
      push_serial_choices();
      remember_script_choices();
    });
    chooser->show();
    uart_choosers_.push_back(chooser);
  }
  fit(rows_[UART_ROW], 30 + std::max(chooser_height, 20));
  show_world_devices();
  rebuild_monitors(cfg.uarts);
  QStringList strips;
  for (int port = 0; port < cfg.gpio_count(); ++port) strips << QString::fromStdString(cfg.gpio_label(port));
  timeline_->set_signals(strips);
  fit_panel();
}

// The panel gets the width of its widest row where the screen has room for
// it beside the rest of the window (the log takes what is left); on a small
// screen it scrolls instead.
void CCorvaneDlg::fit_panel() {
  const DialogUnits du(font());
  QWidget* panel = panel_scroll_->widget();
  const int bar = panel_scroll_->verticalScrollBar()->sizeHint().width();
  // What the rest of the window needs at least, and a window frame, stay on the screen.
  const int others = minimumSizeHint().width() - panel_scroll_->minimumWidth();
  const int room = screen() ? screen()->availableGeometry().width() - others - 16 : QWIDGETSIZE_MAX;
  // The panel's usual width where there is room; else only what its rows
  // need, so that it does not scroll sideways (nor then, for the scroll
  // bar's height, up and down).
  panel->setMinimumWidth(std::min(du.x(242), std::max(0, room - bar)));
  panel->adjustSize();
  const int wanted = std::max(panel->sizeHint().width(), panel->minimumWidth()) + bar;
  panel_scroll_->setMinimumWidth(std::max(du.x(150), std::min(wanted, room)));
}

void CCorvaneDlg::sample_plot() {
  const DeviceConfig cfg = core_.config();
  for (int k = 0; k < cfg.analog; ++k)
    plotter_->add_sample(QString::fromStdString(DeviceConfig::analog_label(k)), core_.analog_value(k));
  for (int k = 0; k < cfg.outputs; ++k)
    plotter_->add_sample(QString::fromStdString(DeviceConfig::output_label(k)), core_.level(cfg.first_output() + k));
}

void CCorvaneDlg::export_plot() {
  const QString path = QFileDialog::getSaveFileName(this, tr("导出曲线"), QString(), tr("CSV 文件 (*.csv)"));
  QString why;
  if (!path.isEmpty() && !plotter_->export_csv(path, &why))
    QMessageBox::warning(this, windowTitle(), tr("导出失败！\n%1\n%2").arg(QDir::toNativeSeparators(path), why));
}

// One monitor per UART, after the log.
void CCorvaneDlg::rebuild_monitors(int uarts) {
  while (uart_monitors_.size() > uarts) delete uart_monitors_.takeLast();
  while (uart_monitors_.size() < uarts) {
    const int k = static_cast<int>(uart_monitors_.size());
    auto* monitor = new IoMonitor(true, false, views_);
    set_control_id(monitor, control::UART_MONITOR + k);
    views_->insertTab(1 + k, monitor, QStringLiteral("UART%1").arg(k + 1));
    connect(monitor, &IoMonitor::send, this, [this, k](const QByteArray& bytes) { feed_uart(k + 1, bytes); });
    uart_monitors_.push_back(monitor);
  }
}

// Bytes typed into a monitor reach the script as a bridged port's would.
void CCorvaneDlg::feed_uart(int uart, const QByteArray& bytes) {
  if (!core_.running()) {
    status_bar_->showMessage(tr("没有运行的脚本"), 3000);
    return;
  }
  for (qsizetype at = 0; at < bytes.size(); at += static_cast<qsizetype>(corvane::UART_RECV_MAX)) {
    const QByteArray piece = bytes.mid(at, static_cast<qsizetype>(corvane::UART_RECV_MAX));
    const auto n = static_cast<std::size_t>(piece.size());
    if (corvane::RunObserver* obs = corvane::run_observer()) obs->uart_in(uart, piece.constData(), n);
    corvane::post_device_event(corvane::make_uart_recv(uart, piece.constData(), n));
  }
}

void CCorvaneDlg::show_chunks(const std::deque<IoChunk>& chunks, int dropped) {
  if (dropped) show_notice(tr("监视器落后：丢弃了 %1 段数据").arg(dropped).toStdString());
  for (const IoChunk& c : chunks) {
    if (c.channel == IoChunk::SOCKET) socket_view_->add(c);
    else if (c.number >= 1 && c.number <= uart_monitors_.size()) uart_monitors_[c.number - 1]->add(c);
  }
}

bool CCorvaneDlg::momentary_input(int k) const { return settings_.momentary_inputs & (1 << k); }

void CCorvaneDlg::set_momentary_input(int k, bool on) {
  if (on) settings_.momentary_inputs |= 1 << k;
  else settings_.momentary_inputs &= ~(1 << k);
  save_settings();
}

void CCorvaneDlg::set_input_level(int k, int level) {
  if (core_.level(core_.config().first_input() + k) != level) core_.toggle_input(k);
}

QStringList CCorvaneDlg::chosen_ports() const {
  QStringList ports;
  for (const PortChooser* c : uart_choosers_) ports << c->user_port();
  return ports;
}

// The ports and the world of the script the path box names follow that script.
void CCorvaneDlg::remember_script_choices() {
  const QString path = QFileInfo(script_path()).absoluteFilePath();
  if (script_path().isEmpty() || !settings_.recent_scripts.contains(path)) return;
  settings_.script_ports.insert(path, chosen_ports());
  settings_.script_worlds.insert(path, world_path());
  save_settings();
}

void CCorvaneDlg::restore_script_choices() {
  if (script_path().isEmpty()) return;
  const QString path = QFileInfo(script_path()).absoluteFilePath();
  const auto world = settings_.script_worlds.constFind(path);
  if (world != settings_.script_worlds.constEnd() && *world != world_path()) {
    world_chooser_->set_path(*world);
    load_world();
  }
  const auto it = settings_.script_ports.constFind(path);
  if (it == settings_.script_ports.constEnd()) return;
  for (int k = 0; k < uart_choosers_.size(); ++k) {
    const QSignalBlocker block(uart_choosers_[k]);
    uart_choosers_[k]->set_port(it->value(k));
  }
  push_serial_choices();
}

// ---- world ---------------------------------------------------------------------

QString CCorvaneDlg::world_path() const { return world_chooser_->path(); }

void CCorvaneDlg::set_world_path(const QString& path) {
  world_chooser_->set_path(path);
  choose_world(path);
}

void CCorvaneDlg::choose_world(const QString& path) {
  world_chooser_->set_path(path);
  load_world();
  remember_script_choices();
}

void CCorvaneDlg::browse_world() {
  const QString start = world_path().isEmpty() ? QFileInfo(script_path()).absolutePath() : QFileInfo(world_path()).absolutePath();
  const QString path = QFileDialog::getOpenFileName(this, tr("选择世界文件"), start, tr("世界文件 (*.yaml *.yml);;所有文件 (*)"));
  if (!path.isEmpty()) choose_world(path);
}

// Reads the chosen world file and attaches it to the runs from now on; a
// file with a fault leaves the runs without a world and says where the fault is.
bool CCorvaneDlg::load_world() {
  const QString path = world_path();
  world_.reset();
  bool ok = true;
  if (!path.isEmpty()) {
    std::string why;
    world_ = corvane::World::load(path.toStdString(), &why);
    if (!world_) {
      ok = false;
      const QString fault = QString::fromStdString(why);
      show_notice(tr("世界文件有错：%1").arg(fault).toStdString());
      // "FILE:LINE: what": a trace line under it opens the place, as for a script.
      static const QRegularExpression place(QStringLiteral("^(.+?):(\\d+):"));
      const QRegularExpressionMatch m = place.match(fault);
      if (m.hasMatch()) show_notice(QStringLiteral("  at %1:%2").arg(m.captured(1), m.captured(2)).toStdString());
      status_bar_->showMessage(tr("世界文件有错：%1").arg(fault), 10000);
    }
  }
  world_chooser_->setProperty("fault", !ok);
  world_chooser_->setStyleSheet(ok ? QString() : QStringLiteral("QComboBox { color: #c00000; }"));
  core_.set_world(world_);
  show_world_devices();
  return ok;
}

// The UARTs the world puts a device on show that device instead of a port.
void CCorvaneDlg::show_world_devices() {
  for (int k = 0; k < uart_choosers_.size(); ++k) {
    const corvane::World::Entry* device = world_ ? world_->device_on(k + 1) : nullptr;
    uart_choosers_[k]->set_device(
        device ? QStringLiteral("%1 (%2)").arg(QString::fromStdString(device->name), QString::fromStdString(device->kind))
               : QString());
  }
  push_serial_choices();
}

// Reads the world again (the file may have changed since it was chosen) and
// puts it on the run's clock. A world whose connections may reach the real
// network cannot be fast-forwarded: its run keeps the real clock.
void CCorvaneDlg::prepare_world_for_run(bool* virtual_time) {
  if (!world_) return;
  if (*virtual_time && world_->real_network()) {
    show_notice(tr("虚拟时间：世界 %1 允许连接真实网络，本次运行使用真实时钟").arg(QFileInfo(world_path()).fileName()).toStdString());
    *virtual_time = false;
  }
  world_->set_seed(core_.random_seed());
  if (*virtual_time)
    world_->set_clock_factory([this] { return std::make_unique<corvane::VirtualWorldClock>(*core_.virtual_clock()); });
}

// A virtual run cannot fast-forward a real peer, so it does not start with
// one attached (as corvane-run refuses it): says which and what to do, or
// is empty.
QString CCorvaneDlg::real_peer_of_virtual_run() const {
  if (core_.debug_hook())
    return tr("虚拟时间：编辑器的调试器已附加，真实的对端无法快进；运行没有开始（先断开调试器，或在设置中选择真实时钟）");
  const QStringList ports = core_.serial_choices();
  for (int k = 0; k < ports.size(); ++k)
    if (!ports[k].isEmpty())
      return tr("虚拟时间：UART%1 连接着 %2，真实的对端无法快进；运行没有开始（把它的串口选为“无”，或在设置中选择真实时钟）")
          .arg(k + 1)
          .arg(ports[k]);
  return {};
}

void CCorvaneDlg::push_serial_choices() {
  QStringList names;
  for (int k = 0; k < uart_choosers_.size(); ++k) {
    PortChooser* chooser = uart_choosers_[k];
    QString name = chooser->port();
    if (name == QLatin1String(VIRTUAL_PORT_CHOICE)) {
      // A virtual port lives as long as the window, so a terminal attached
      // to its other end survives runs.
      auto& port = virtual_ports_[k];
      if (!port) {
        QString why;
        port = corvane::VirtualPort::create(&why);
        show_notice((port ? tr("UART%1：终端请连接 %2").arg(k + 1).arg(port->user_path())
                          : tr("UART%1：无法建立虚拟串口：%2").arg(k + 1).arg(why))
                        .toStdString());
      }
      if (port) {
        name = port->bridge_path();
        chooser->setToolTip(tr("在 %1 上连接终端").arg(port->user_path()));
      }
    }
    names << name;
  }
  core_.set_serial_choices(names);
}

void CCorvaneDlg::show_led(int k, int level) {
  timeline_->set_level(k, level);
  if (k >= 0 && k < leds_.size()) show_image(leds_[k], level ? IMAGE_LED_ON : IMAGE_LED_OFF);
}
void CCorvaneDlg::show_output(int k, int level) {
  timeline_->set_level(core_.config().first_output() + k, level);
  if (k >= 0 && k < outputs_.size()) show_image(outputs_[k], level ? IMAGE_OUTPUT_ON : IMAGE_OUTPUT_OFF);
}
void CCorvaneDlg::show_input(int k, int level) {
  timeline_->set_level(core_.config().first_input() + k, level);
  if (k >= 0 && k < inputs_.size()) show_image(inputs_[k], level ? IMAGE_INPUT_HIGH : IMAGE_INPUT_LOW);
}

// ---- log ---------------------------------------------------------------------

void CCorvaneDlg::append_log(std::string_view text) {
  plotter_->add_text(text);
  // The runtime's line on where the storage folders are is the workbench's,
  // not the box's: the window shows it as a notice, in its own language.
  static constexpr std::string_view STORAGE_NOTE = "storage folders are in ";
  const std::size_t note = text.find(STORAGE_NOTE);
  if (note != std::string_view::npos && (note == 0 || text[note - 1] == '\n')) {
    std::size_t end = text.find("\r\n", note);
    end = end == std::string_view::npos ? text.size() : end;
    append_box_log(text.substr(0, note));
    show_notice(text.substr(note, end - note));
    append_box_log(text.substr(std::min(text.size(), end + 2)));
  } else {
    append_box_log(text);
  }
  if (corvane::WorkbenchView* editor = attached_editor()) editor->append_log(text);
}

void CCorvaneDlg::append_box_log(std::string_view text) {
  // The box names no file in a parse error; the window adds the trace line a
  // runtime error has, right after the error, so a click opens the place.
  static constexpr std::string_view PARSE_ERROR = "SCRIPT: error: parse error at line ";
  const std::size_t at = text.find(PARSE_ERROR);
  if (at == std::string_view::npos || run_path_.isEmpty()) {
    log_->append_log(text);
    return;
  }
  std::size_t digits = at + PARSE_ERROR.size(), end = digits;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  const std::string line_no(text.substr(digits, end - digits));
  // The error ends after the bracketed token, which may hold a line end itself.
  std::size_t close = text.find("]\r\n", end);
  close = close == std::string_view::npos ? text.size() : close + 3;
  log_->append_log(text.substr(0, close));
  show_notice("  at " + QFileInfo(run_path_).fileName().toStdString() + ":" + line_no);
  log_->append_log(text.substr(close));
}

// Notices of the workbench go where the user watches the run, in the log's
// own form and the window's language.
void CCorvaneDlg::show_notice(std::string_view text) {
  log_->append_notice(window_notice(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
}

void CCorvaneDlg::find_in_log(const QString& text, bool backward) {
  const bool found = log_->find_text(text, backward);
  find_bar_->show_result(found);
  if (!found && !text.isEmpty()) status_bar_->showMessage(tr("未找到“%1”").arg(text), 3000);
}

void CCorvaneDlg::save_log() {
  const QString path = QFileDialog::getSaveFileName(this, tr("保存日志"), QString(), tr("文本文件 (*.txt *.log);;所有文件 (*)"));
  QString why;
  log_->flush_queued();
  if (!path.isEmpty() && !log_->save_to(path, &why))
    QMessageBox::warning(this, windowTitle(), tr("保存日志失败！\n%1\n%2").arg(QDir::toNativeSeparators(path), why));
}

// A trace line names the script by its file name; it lives beside the script run.
void CCorvaneDlg::open_trace(const QString& file, int line) {
  QString path = file;
  if (QFileInfo(file).isRelative()) {
    const QString folder = QFileInfo(run_path_.isEmpty() ? script_path() : run_path_).absolutePath();
    path = QDir(folder).filePath(file);
  }
  if (!QFileInfo(path).isFile()) {
    status_bar_->showMessage(tr("找不到文件：%1").arg(QDir::toNativeSeparators(path)), 5000);
    return;
  }
  const EditorCommand command = editor_command(settings_.editor_command, path, line);
  if (command.program.isEmpty()) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
      status_bar_->showMessage(tr("没有打开 %1 的程序").arg(QDir::toNativeSeparators(path)), 5000);
    return;
  }
  QString why;
  if (!start_program_(command, &why))
    QMessageBox::warning(this, windowTitle(), tr("无法启动编辑器 %1：\n%2").arg(command.program, why));
}

// ---- run / stop ----------------------------------------------------------------

void CCorvaneDlg::show_running(bool running) {
  showing_stop_ = running;
  run_button_->setText(running ? tr("停止") : tr("运行"));
  run_button_->setToolTip(running ? tr("停止脚本 (Shift+F5)") : tr("运行脚本 (F5)"));
}

void CCorvaneDlg::show_elapsed() {
  const qint64 ms = elapsed_tick_.isActive() ? run_clock_.elapsed() : last_elapsed_ms_;
  QString text = ms >= 0 ? elapsed_text(ms) : QString();
  // Box time, which a virtual run moves at its own pace.
  if (elapsed_tick_.isActive()) {
    const corvane::CalendarTime t = corvane::from_seconds(core_.box_clock().now());
    text += tr("  设备时间 %1").arg(QString::fromStdString(corvane::format_time("%Y-%0M-%0D %0h:%0m:%0s", t.year, t.month, t.day, t.hour, t.minute, t.second)));
  }
  status_elapsed_->setText(text);
  if (elapsed_tick_.isActive()) status_result_->setText(held_reason_.isEmpty() ? tr("运行中") : tr("已暂停（调试器）"));
  else if (!last_code_) status_result_->clear();
  else if (*last_code_ == 0) status_result_->setText(tr("结束：退出码 0"));
  else status_result_->setText(tr("结束：退出码 %1（%2）").arg(*last_code_).arg(QString::fromLatin1(corvane::error_name(*last_code_))));
}

void CCorvaneDlg::run_began() {
  if (corvane::WorkbenchView* editor = attached_editor()) editor->run_began();
}

void CCorvaneDlg::run_ended(int code) {
  // The button changes meaning under the mouse: a click aimed at Stop must
  // not start a new run.
  if (showing_stop_) late_click_guard_.start();
  show_running(false);
  plot_tick_.stop();
  if (elapsed_tick_.isActive()) last_elapsed_ms_ = run_clock_.elapsed();
  elapsed_tick_.stop();
  last_code_ = code;
  held_reason_.clear();
  show_elapsed();
  apply_pending_config();
  // A rerun on save waits for this end (queued: the core is still ending the run).
  if (rerun_pending_) QTimer::singleShot(0, this, &CCorvaneDlg::rerun_after_stop);
  if (corvane::WorkbenchView* editor = attached_editor()) {
    // The editor ends its session at the run's end: it hears the whole log first.
    core_.flush_log();
    editor->run_ended(code);
  }
}

void CCorvaneDlg::on_run_clicked() {
  if (late_click_guard_.isValid() && late_click_guard_.elapsed() < LATE_CLICK_MS) return;
  on_run();
}

void CCorvaneDlg::run_if_idle() {
  if (!core_.running()) start_run(script_path());
}

void CCorvaneDlg::stop_if_running() {
  if (core_.running()) stop_run();
}

void CCorvaneDlg::restart() {
  const QString path = core_.running() && !run_path_.isEmpty() ? run_path_ : script_path();
  if (core_.running()) stop_run();
  start_run(path);
}

void CCorvaneDlg::on_run() {
  if (core_.running()) stop_run();
  else start_run(script_path());
}

void CCorvaneDlg::stop_run() {
  show_running(false);
  plot_tick_.stop();
  // The clock stops with the click; the run's end reports how it ended.
  last_elapsed_ms_ = run_clock_.elapsed();
  elapsed_tick_.stop();
  show_elapsed();
  core_.stop();
  apply_pending_config();
}

void CCorvaneDlg::start_run(const QString& path) {
  apply_pending_config();
  // A world with a fault is not run without: the script would reach the host instead.
  if (!world_path().isEmpty() && !load_world()) return;
  push_serial_choices();
  // A run the user starts is the one a waiting start-up run would have been.
  run_waits_for_debugger_ = false;
  debug_port_->set_script_folder(QFileInfo(path).absolutePath());
  bool virtual_time = settings_.virtual_speed >= 0;
  prepare_world_for_run(&virtual_time);
  if (virtual_time) {
    const QString refused = real_peer_of_virtual_run();
    if (!refused.isEmpty()) {
      show_notice(refused.toStdString());
      status_bar_->showMessage(refused, 10000);
      return;
    }
  }
  core_.set_virtual_time(virtual_time);
  switch (core_.run(path)) {
    case WorkbenchCore::STARTED:
      break;
    case WorkbenchCore::OPEN_FAILED: {
      QFile file(path);
      file.open(QIODevice::ReadOnly);
      const QString why = QFileInfo(path).isDir() ? tr("这是一个文件夹") : file.errorString();
      QMessageBox::warning(this, windowTitle(), tr("打开脚本失败！") + QStringLiteral("\n%1\n%2").arg(QDir::toNativeSeparators(path), why));
      return;
    }
    case WorkbenchCore::NO_MEMORY:
      QMessageBox::warning(this, windowTitle(), tr("内存不足！") + QStringLiteral("\n%1").arg(QDir::toNativeSeparators(path)));
      return;
    case WorkbenchCore::SHORT_READ:
    case WorkbenchCore::BUSY:
      return;
  }
  show_running(true);
  plot_tick_.start();
  late_click_guard_.invalidate();
  run_path_ = QFileInfo(path).absoluteFilePath();
  // Each run starts under a line naming it, after what earlier runs left.
  capture_->flush();
  socket_view_->reset();
  core_.flush_log();
  if (settings_.clear_on_run) log_->clear_log();
  show_notice(QStringLiteral("---- %1  %2 ----")
                  .arg(QFileInfo(path).fileName(), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                  .toStdString());
  run_clock_.start();
  elapsed_tick_.start();
  last_code_.reset();
  held_reason_.clear();
  status_script_->setText(QFileInfo(path).fileName());
  status_script_->setToolTip(QDir::toNativeSeparators(run_path_));
  show_elapsed();
  settings_.remember_script(run_path_);
  settings_.script_ports.insert(run_path_, chosen_ports());
  settings_.script_worlds.insert(run_path_, world_path());
  world_chooser_->set_known(known_worlds(settings_));
  refresh_recent();
  save_settings();
  watch_script();
}

// ---- rerun on save -------------------------------------------------------------

void CCorvaneDlg::watch_script() {
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  // An editor that saves by replacing the file ends the watch; it is renewed here.
  if (settings_.rerun_on_save && !run_path_.isEmpty() && QFileInfo::exists(run_path_)) watcher_.addPath(run_path_);
}

void CCorvaneDlg::rerun_changed_script() {
  watch_script();
  if (!settings_.rerun_on_save || !QFileInfo(run_path_).isFile()) return;
  rerun_pending_ = true;
  if (core_.running()) {
    // The new run starts once the stopped one has ended, so the log keeps the
    // stopped run's SCRIPT END; a run stuck in a host call is not waited for long.
    stop_run();
    rerun_end_wait_.start();
    return;
  }
  rerun_after_stop();
}

// Starts the rerun a save asked for: at once, at the stopped run's end, or
// when that end is late.
void CCorvaneDlg::rerun_after_stop() {
  if (!std::exchange(rerun_pending_, false)) return;
  rerun_end_wait_.stop();
  if (core_.running()) return;
  start_run(run_path_);
  // The button turned into Stop without a click: a click aimed at Run waits.
  if (core_.running()) late_click_guard_.start();
}

// ---- browse, drop, close -------------------------------------------------------

void CCorvaneDlg::on_browse() {
  const QString start = QFileInfo(script_path()).absolutePath();
  const QString path = QFileDialog::getOpenFileName(this, tr("打开脚本"), start, tr("盒子脚本 (*.js);;所有文件 (*)"));
  if (!path.isEmpty()) browse_file(path);
}

void CCorvaneDlg::browse_file(const QString& path) {
  set_script_path(path);
  update_check_code();
}

void CCorvaneDlg::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() == 1 && is_script_url(urls.first())) event->acceptProposedAction();
}

void CCorvaneDlg::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() != 1 || !is_script_url(urls.first())) return;
  browse_file(urls.first().toLocalFile());
  event->acceptProposedAction();
}

void CCorvaneDlg::keyPressEvent(QKeyEvent* event) {
  // Escape would end the dialog, and with it the application.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CCorvaneDlg::reject() {
  if (core_.running()) {
    const auto answer = QMessageBox::question(this, windowTitle(), tr("脚本正在运行。停止脚本并关闭窗口吗？"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    stop_run();
  }
  QDialog::reject();
}

void CCorvaneDlg::on_about() {
  CAboutDlg about(this);
  about.exec();
}

// Linux has no window system menu: the About entry lives in the window's
// context menu instead.
void CCorvaneDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(tr("关于 Corvane(&A)..."), this, &CCorvaneDlg::on_about);
  menu.exec(event->globalPos());
}
