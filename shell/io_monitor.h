// A monitor of one line of the box (a UART, or the sockets): each chunk on a
// line of its own with its time and direction, received and sent in two
// colours, as text or hex; pause, clear and find; and, for a UART, a send box
// whose bytes reach the script as if the line had brought them.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QWidget>

#include <deque>

#include "shell/io_capture.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class IoMonitor : public QWidget {
  Q_OBJECT
public:
  static constexpr int MAX_CHUNKS = 5000;  // kept for a change of view; the oldest go

  // `with_send`: the monitor has a send box (UARTs); `label_channel`: each
  // line names its channel ("S2"), for a monitor of several sockets.
  IoMonitor(bool with_send, bool label_channel, QWidget* parent = nullptr);

  void add(const IoChunk& chunk);
  void clear();
  void set_hex(bool on);
  void set_paused(bool on);
  bool paused() const;
  bool find(const QString& text);
  QPlainTextEdit* view() const { return view_; }
  QLineEdit* send_edit() const { return send_edit_; }
  QComboBox* line_ending() const { return ending_; }
  QCheckBox* send_hex() const { return send_hex_; }

  // The bytes the send box stands for (text plus the chosen line ending, or
  // hex pairs); false when hex text is not hex.
  bool send_bytes(QByteArray* bytes) const;

signals:
  void send(const QByteArray& bytes);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void show_chunk(const IoChunk& chunk);
  void redraw();
  void on_send();
  void retranslate();

  bool label_channel_;
  std::deque<IoChunk> chunks_;
  std::size_t shown_ = 0;  // chunks_ shown so far (the rest wait for the pause to end)
  QToolButton* hex_ = nullptr;
  QToolButton* times_ = nullptr;
  QToolButton* pause_ = nullptr;
  QToolButton* clear_ = nullptr;
  QLineEdit* find_edit_ = nullptr;
  QPlainTextEdit* view_ = nullptr;
  QLineEdit* send_edit_ = nullptr;
  QComboBox* ending_ = nullptr;
  QCheckBox* send_hex_ = nullptr;
  QPushButton* send_button_ = nullptr;
  QStringList history_;
  int history_at_ = 0;
};
