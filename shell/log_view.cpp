#include "shell/log_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>

#include "shell/utf8_view.h"

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Keys go where the user clicked: the log is focused only by a click.
  setFocusPolicy(Qt::ClickFocus);
  setUndoRedoEnabled(false);
  setLineWrapMode(NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setAcceptDrops(false);  // a dropped script goes to the window
  viewport()->setMouseTracking(true);

  find_ = add_action(QKeySequence::Find);
  find_next_ = add_action(QKeySequence::FindNext);
  find_previous_ = add_action(QKeySequence::FindPrevious);
  clear_ = add_action(QKeySequence(Qt::CTRL | Qt::Key_L));
  save_ = add_action(QKeySequence::Save);
  wrap_ = add_action(QKeySequence(Qt::ALT | Qt::Key_Z));
  wrap_->setCheckable(true);
  utf8_ = add_action(QKeySequence(Qt::ALT | Qt::Key_U));
  utf8_->setCheckable(true);
  connect(clear_, &QAction::triggered, this, &QPlainTextEdit::clear);
  connect(wrap_, &QAction::toggled, this, &LogView::set_word_wrap);
  connect(utf8_, &QAction::toggled, this, &LogView::set_utf8_view);
  retranslate();
}

QAction* LogView::add_action(const QKeySequence& keys) {
  auto* a = new QAction(this);
  a->setShortcut(keys);
  // Active anywhere in the window, also while the path box has the focus.
  a->setShortcutContext(Qt::WindowShortcut);
  addAction(a);
  return a;
}

void LogView::retranslate() {
  find_->setText(tr("查找(&F)..."));
  find_next_->setText(tr("查找下一个"));
  find_previous_->setText(tr("查找上一个"));
  clear_->setText(tr("清除(&C)"));
  save_->setText(tr("另存为(&S)..."));
  wrap_->setText(tr("自动换行(&W)"));
  utf8_->setText(tr("显示 UTF-8 文本(&U)"));
}

void LogView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QPlainTextEdit::changeEvent(event);
}

void LogView::append_log(std::string_view text) {
  if (text.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  const bool at_end = bar->value() >= bar->maximum();
  // A flood can bring more lines in one flush than the log keeps: only the
  // newest are inserted, so neither time nor memory follow the flood.
  const int cap = maximumBlockCount();
  if (cap > 0) {
    std::size_t cut = text.size();
    int lines = 0;
    while (cut > 0 && lines < cap) {
      cut = text.rfind('\n', cut - 1);
      if (cut == std::string_view::npos) break;
      ++lines;
    }
    if (lines == cap && cut != std::string_view::npos) {
      clear();
      text.remove_prefix(cut + 1);
    }
  }
  QString chunk = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  if (utf8_view_) chunk = decode_utf8_escapes(chunk);
  // A cursor of its own: the user's caret and selection stay where they are.
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.insertText(chunk);
  if (at_end) bar->setValue(bar->maximum());
}

void LogView::set_line_cap(int lines) { setMaximumBlockCount(lines); }

void LogView::set_utf8_view(bool on) {
  if (on == utf8_view_) return;
  utf8_view_ = on;
  const QSignalBlocker block(utf8_);
  utf8_->setChecked(on);
  const QString text = toPlainText();
  setPlainText(on ? decode_utf8_escapes(text) : encode_utf8_escapes(text));
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogView::set_word_wrap(bool on) {
  setLineWrapMode(on ? WidgetWidth : NoWrap);
  const QSignalBlocker block(wrap_);
  wrap_->setChecked(on);
}

bool LogView::find_text(const QString& text, bool backward) {
  if (text.isEmpty()) return false;
  const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  if (find(text, flags)) return true;
  // Wrap around: start again from the other end.
  const QTextCursor kept = textCursor();
  QTextCursor from(document());
  from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
  setTextCursor(from);
  if (find(text, flags)) return true;
  setTextCursor(kept);
  return false;
}

bool LogView::save_to(const QString& path, QString* why) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *why = file.errorString();
    return false;
  }
  QString text = toPlainText();
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  file.write(text.toUtf8());
  if (!file.commit()) {
    *why = file.errorString();
    return false;
  }
  return true;
}

bool LogView::trace_at(QPoint pos, QString* file, int* line) const {
  // The first trace line follows the error text on its line; the others
  // stand alone. Both read "  at FILE:LINE".
  static const QRegularExpression trace(QStringLiteral("^(?:.*  |\\s*)at (.+?):(\\d+)\\s*$"));
  const QTextCursor at = cursorForPosition(pos);
  // Only on the text itself, not in the empty space right of a short line.
  if (pos.x() > cursorRect(at).right() + fontMetrics().averageCharWidth()) return false;
  const QRegularExpressionMatch m = trace.match(at.block().text());
  if (!m.hasMatch()) return false;
  // The trace names the file in the log's form; the disk knows it in UTF-8.
  *file = decode_utf8_escapes(m.captured(1));
  *line = m.captured(2).toInt();
  return true;
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
  // Qt's own entries (copy, select all) follow the language through Qt's translations.
  QMenu* menu = createStandardContextMenu(event->pos());
  menu->addSeparator();
  menu->addActions({find_, clear_, save_});
  menu->addSeparator();
  menu->addActions({wrap_, utf8_});
  menu->exec(event->globalPos());
  delete menu;
}

void LogView::mousePressEvent(QMouseEvent* event) {
  press_pos_ = event->position().toPoint();
  QPlainTextEdit::mousePressEvent(event);
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  // A plain click (no drag that selects) on a trace line opens its place.
  const QPoint pos = event->position().toPoint();
  if (event->button() != Qt::LeftButton || (pos - press_pos_).manhattanLength() > 4 || textCursor().hasSelection())
    return;
  QString file;
  int line = 0;
  if (trace_at(pos, &file, &line)) emit trace_activated(file, line);
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseMoveEvent(event);
  QString file;
  int line = 0;
  const bool on_trace = event->buttons() == Qt::NoButton && trace_at(event->position().toPoint(), &file, &line);
  viewport()->setCursor(on_trace ? Qt::PointingHandCursor : Qt::IBeamCursor);
}
