// The workbench window: script controls, the debug log and the device panel.
// It is a view of the workbench core and adds no logic of its own: the core
// owns the device configuration and the run, the window shows them.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>
#include <QVector>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "runtime/device_config.h"
#include "runtime/workbench_view.h"
#include "shell/editor_command.h"
#include "shell/io_capture.h"
#include "shell/window_settings.h"

class DebugPort;
class FindBar;
class IoMonitor;
class LogView;
class Plotter;
class Timeline;
class WorldChooser;
class SocketView;
class QTabWidget;
class PortChooser;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSettings;
class QStatusBar;
class QToolButton;

namespace corvane {
class VirtualPort;
class WorkbenchCore;
class World;
}

class CCorvaneDlg : public QDialog, public corvane::WorkbenchView {
  Q_OBJECT
public:
  // How long the Run/Stop button ignores clicks after a run ended by itself,
  // so a click aimed at Stop never starts a new run.
  static constexpr int LATE_CLICK_MS = 600;
  // Screens with less free height than this (in the window's pixels, so
  // 768 at a scale factor of 1.5) get the panel's compact images.
  static constexpr int SHORT_SCREEN = 640;
  // Starts a program detached; false with the reason when it cannot.
  using ProgramStarter = std::function<bool(const EditorCommand&, QString* why)>;

  explicit CCorvaneDlg(corvane::WorkbenchCore& core, QWidget* parent = nullptr);
  ~CCorvaneDlg() override;

  // Reads the window's preferences from `store`, applies them and keeps
  // them there when they change. Without a store nothing is kept.
  void use_settings_store(QSettings* store);
  const WindowSettings& settings() const { return settings_; }
  void apply_settings(const WindowSettings& settings);
  // Device configuration (serial number and counts): applied at once when
  // idle, at the end of the run otherwise.
  void apply_config(const corvane::DeviceConfig& config);
  // The debug port for this start, over the settings' (0: none); until the
  // user changes the setting.
  void set_dap_port_override(int port);
  // The port editors attach to, 0 when none is open.
  quint16 dap_port() const;
  // What an editor's attach configuration must carry as "token".
  QString dap_token() const;
  // Presses Run once an editor has attached and set its breakpoints; at once
  // when no debug port is open.
  void run_when_debugger_ready();

  // WorkbenchView
  void show_led(int k, int level) override;
  void show_output(int k, int level) override;
  void show_input(int k, int level) override;
  void append_log(std::string_view text) override;
  void show_notice(std::string_view text) override;
  void run_began() override;
  void run_ended(int code) override;
  void panel_rebuilt(const corvane::DeviceConfig& config) override;

  QString script_path() const;
  void set_script_path(const QString& path);
  // The world file the runs reach (empty: none), as if the user chose it.
  QString world_path() const;
  void set_world_path(const QString& path);
  QString check_code_text() const;
  // What Browse does once the user has chosen a file.
  void browse_file(const QString& path);
  void set_program_starter(ProgramStarter starter) { start_program_ = std::move(starter); }

public slots:
  void on_run();  // Run when idle, Stop when running
  void on_browse();
  void on_settings();
  void on_about();
  void reject() override;  // close: asks first while a script runs

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  QPushButton* make_button(int id);
  QLabel* make_label(int id);
  // Log text of the box (the window adds a trace line to a parse error).
  void append_box_log(std::string_view text);
  QLayout* make_panel_header();
  QWidget* make_panel();
  void fit_panel();
  QWidget* make_status_bar();
  void retranslate();
  void clear_panel();
  void push_serial_choices();
  QStringList chosen_ports() const;
  void remember_script_choices();
  void restore_script_choices();
  void choose_world(const QString& path);
  void browse_world();
  bool load_world();
  void show_world_devices();
  void prepare_world_for_run(bool* virtual_time);
  QString real_peer_of_virtual_run() const;
  bool momentary_input(int k) const;
  void set_momentary_input(int k, bool on);
  void set_input_level(int k, int level);
  void restart();
  void rebuild_monitors(int uarts);
  void sample_plot();
  void export_plot();
  void feed_uart(int uart, const QByteArray& bytes);
  void show_chunks(const std::deque<IoChunk>& chunks, int dropped);
  void on_run_clicked();
  void start_run(const QString& path);
  void stop_run();
  void show_running(bool running);
  void show_elapsed();
  void apply_pending_config();
  void save_settings();
  void refresh_recent();
  void update_check_code();
  void watch_script();
  void rerun_changed_script();
  void rerun_after_stop();
  void open_trace(const QString& file, int line);
  void wire_actions();
  void run_if_idle();
  void stop_if_running();
  void find_in_log(const QString& text, bool backward);
  void update_debug_port();
  void show_debugger(const QString& peer);
  void show_debug_state();
  // The session of the editor attached to the debug port, or null.
  corvane::WorkbenchView* attached_editor() const;
  void save_log();

  corvane::WorkbenchCore& core_;
  WindowSettings settings_;
  QSettings* store_ = nullptr;

  QComboBox* path_box_ = nullptr;
  QLineEdit* path_edit_ = nullptr;
  QLabel* script_caption_ = nullptr;
  QTabWidget* views_ = nullptr;
  QScrollArea* panel_scroll_ = nullptr;
  SocketView* socket_view_ = nullptr;
  QVector<IoMonitor*> uart_monitors_;
  Plotter* plotter_ = nullptr;
  Timeline* timeline_ = nullptr;
  QTimer plot_tick_;
  std::unique_ptr<IoCapture> capture_;
  QLabel* check_code_label_ = nullptr;
  QLabel* world_caption_ = nullptr;
  WorldChooser* world_chooser_ = nullptr;
  std::shared_ptr<corvane::World> world_;  // read from the chosen file at each run's start
  LogView* log_ = nullptr;
  FindBar* find_bar_ = nullptr;
  QPushButton* run_button_ = nullptr;
  QPushButton* browse_button_ = nullptr;
  QPushButton* close_button_ = nullptr;
  QPushButton* settings_button_ = nullptr;
  QLabel* manual_link_ = nullptr;
  QCheckBox* rerun_box_ = nullptr;
  QLabel* serial_label_ = nullptr;
  QLabel* row_captions_[5] = {};
  QWidget* rows_[5] = {};  // LEDs, outputs, inputs, analog, serial ports
  QStatusBar* status_bar_ = nullptr;
  QLabel* status_script_ = nullptr;
  QLabel* status_elapsed_ = nullptr;
  QLabel* status_result_ = nullptr;
  QLabel* status_debug_ = nullptr;
  QToolButton* status_debug_token_ = nullptr;

  QVector<QToolButton*> leds_, outputs_, inputs_;
  QVector<QLineEdit*> analog_values_;
  QVector<PortChooser*> uart_choosers_;
  bool panel_built_ = false;
  bool fitted_ = false;
  std::map<int, std::unique_ptr<corvane::VirtualPort>> virtual_ports_;

  bool showing_stop_ = false;
  QElapsedTimer late_click_guard_;  // started when the button turned back by itself
  QElapsedTimer run_clock_;
  qint64 last_elapsed_ms_ = -1;
  QTimer elapsed_tick_;
  std::optional<int> last_code_;
  QString run_path_;  // the script of the current or last run
  std::optional<corvane::DeviceConfig> pending_config_;
  QFileSystemWatcher watcher_;
  QTimer rerun_delay_;
  bool rerun_pending_ = false;  // a save asked for a rerun not started yet
  QTimer rerun_end_wait_;       // bounds the wait for a stopped run's end before it
  ProgramStarter start_program_;
  std::unique_ptr<DebugPort> debug_port_;
  std::optional<int> dap_port_override_;
  bool run_waits_for_debugger_ = false;
  QString held_reason_;  // why the editor's debugger holds the run; empty: it runs
};
