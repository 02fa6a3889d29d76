// The debug log: read-only text the user can select and copy, that never
// takes the keyboard while text arrives, keeps at most a set number of lines
// and carries its own tools (find, clear, save, word wrap, UTF-8 view).
#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <string_view>

class QAction;

class LogView : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit LogView(QWidget* parent = nullptr);

  // Appends log text in the log's own form (escaped ASCII) without moving
  // the user's selection; follows the end only when it was in view.
  void append_log(std::string_view text);

  void set_line_cap(int lines);
  void set_utf8_view(bool on);
  bool utf8_view() const { return utf8_view_; }
  void set_word_wrap(bool on);
  bool word_wrap() const { return lineWrapMode() != NoWrap; }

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

  bool utf8_view_ = false;
  QPoint press_pos_;
  QAction* find_ = nullptr;
  QAction* find_next_ = nullptr;
  QAction* find_previous_ = nullptr;
  QAction* clear_ = nullptr;
  QAction* save_ = nullptr;
  QAction* wrap_ = nullptr;
  QAction* utf8_ = nullptr;
};
