// The workbench window: script controls, the debug log and the device panel.
// It is a view of the workbench core and adds no logic of its own.
#pragma once

#include <QDialog>

#include <map>
#include <memory>
#include <QString>
#include <QVector>

#include "runtime/workbench_view.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QMenu;

namespace corvane {
class VirtualPort;
class WorkbenchCore;
}

class CCorvaneDlg : public QDialog, public corvane::WorkbenchView {
  Q_OBJECT
public:
  explicit CCorvaneDlg(corvane::WorkbenchCore& core, QWidget* parent = nullptr);
  ~CCorvaneDlg() override;

  // Main-window operations (start-up and the settings dialog use them).
  void build_panel(int leds, int outputs, int inputs, int analog, int uarts);
  void set_serial_number(const QString& sn);

  // WorkbenchView
  void show_led(int k, int level) override;
  void show_output(int k, int level) override;
  void show_input(int k, int level) override;
  void append_log(std::string_view text) override;
  void run_began() override;
  void run_ended(int code) override;

  QString script_path() const;
  void set_script_path(const QString& path);
  QString check_code_text() const;
  // What Browse does once the user has chosen a file.
  void browse_file(const QString& path);

public slots:
  void on_run();
  void on_browse();
  void on_settings();
  void on_about();

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  QPushButton* make_button(const QString& text, int id, QRect r);
  QLabel* make_label(const QString& text, int id, QRect r);
  QRect anchor(int id) const;
  void clear_panel();
  void push_serial_choices();

  corvane::WorkbenchCore& core_;
  QLineEdit* path_edit_ = nullptr;
  QLabel* check_code_label_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QPushButton* run_button_ = nullptr;
  QLabel* serial_label_ = nullptr;
  QString serial_number_;
  QVector<QToolButton*> leds_, outputs_, inputs_;
  QVector<QLabel*> analog_labels_, uart_labels_;
  QVector<QLineEdit*> analog_values_;
  QVector<QComboBox*> uart_choosers_;
  int counts_[5] = {2, 1, 1, 0, 2};
  std::map<int, std::unique_ptr<corvane::VirtualPort>> virtual_ports_;
};
