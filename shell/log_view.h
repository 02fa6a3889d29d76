// The debug log: read-only text the user can select and copy, that never
// takes the keyboard while text arrives, keeps at most a set number of lines
// and carries its own tools (find, clear, save, word wrap, UTF-8 view,
// monospace font, timestamps, and a file the log is written to as it grows).
#pragma once

#include <QFile>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>
#include <string_view>

class QAction;

class LogView : public QPlainTextEdit {
  Q_OBJECT
public:
  // A big batch is inserted this many lines at a time, for at most SLICE_MS
  // per turn of the event loop.
  static constexpr int SLICE_LINES = 2000, SLICE_MS = 25;

  explicit LogView(QWidget* parent = nullptr);

  // Appends log text in the log's own form (escaped ASCII) without moving
  // the user's selection; follows the end only when it was in view.
  void append_log(std::string_view text);

  // A line of the workbench itself (UTF-8 text shown as characters).
  void append_notice(const QString& line);

  void set_line_cap(int lines);
  void set_utf8_view(bool on);
  bool utf8_view() const { return utf8_view_; }
  void set_word_wrap(bool on);
  bool word_wrap() const { return lineWrapMode() != NoWrap; }
  void set_monospace(bool on);
  // Each line starts with the time it arrived ("[23:04:05.120] ").
  void set_timestamps(bool on);
  // Writes everything that arrives from now on to `path` too (appending);
  // empty: no file. False with the reason when the file cannot be opened.
  bool set_log_file(const QString& path, QString* why = nullptr);
  // Empties the log and hands its memory back to the system.
  void clear_log();
  // Shows at once everything that waits to be inserted.
  void flush_queued();

  // Finds `text` from the caret, wrapping around at the end; selects it.
  bool find_text(const QString& text, bool backward);
  // Writes the log as shown to `path`; on failure `why` says why.
  bool save_to(const QString& path, QString* why) const;

  // A trace line ("  at FILE:LINE") under `pos` (viewport coordinates):
  // its file and line, or false.
  bool trace_at(QPoint pos, QString* file, int* line) const;

  QAction* find_action() const { return find_; }
  QAction* find_next_action() const { return find_next_; }
  QAction* find_previous_action() const { return find_previous_; }
  QAction* clear_action() const { return clear_; }
  QAction* save_action() const { return save_; }
  QAction* wrap_action() const { return wrap_; }
  QAction* utf8_action() const { return utf8_; }
  QAction* monospace_action() const { return monospace_; }
  QAction* timestamps_action() const { return timestamps_; }

signals:
  void trace_activated(const QString& file, int line);

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  QAction* add_action(const QKeySequence& keys);
  void retranslate();

  QString stamped(std::string_view text);
  void insert_at_end(const QString& text);
  void insert_queued(int max_lines);
  void insert_slices();

  bool utf8_view_ = false;
  bool timestamps_on_ = false;
  bool at_line_start_ = true;  // the next text begins a line (for timestamps)
  std::unique_ptr<QFile> log_file_;
  std::string queued_;  // log text not inserted yet from queued_at_ on, at most a cap of lines
  std::size_t queued_at_ = 0;  // slices move this instead of moving the rest to the front
  int queued_lines_ = 0;
  QTimer slice_timer_;
  QPoint press_pos_;
  QAction* find_ = nullptr;
  QAction* find_next_ = nullptr;
  QAction* find_previous_ = nullptr;
  QAction* clear_ = nullptr;
  QAction* save_ = nullptr;
  QAction* wrap_ = nullptr;
  QAction* utf8_ = nullptr;
  QAction* monospace_ = nullptr;
  QAction* timestamps_ = nullptr;
};
