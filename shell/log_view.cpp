#include "shell/log_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QTime>
#include <QMenu>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>

#include "shell/utf8_view.h"

#include <malloc.h>

#include <algorithm>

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
  monospace_ = add_action(QKeySequence(Qt::ALT | Qt::Key_M));
  monospace_->setCheckable(true);
  timestamps_ = add_action(QKeySequence(Qt::ALT | Qt::Key_T));
  timestamps_->setCheckable(true);
  connect(clear_, &QAction::triggered, this, &LogView::clear_log);
  slice_timer_.setInterval(0);
  connect(&slice_timer_, &QTimer::timeout, this, &LogView::insert_slices);
  connect(monospace_, &QAction::toggled, this, &LogView::set_monospace);
  connect(timestamps_, &QAction::toggled, this, &LogView::set_timestamps);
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
  monospace_->setText(tr("等宽字体(&M)"));
  timestamps_->setText(tr("时间戳(&T)"));
}

void LogView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QPlainTextEdit::changeEvent(event);
}

void LogView::append_log(std::string_view text) {
  if (text.empty()) return;
  if (log_file_) log_file_->write(text.data(), static_cast<qint64>(text.size()));
  // What was inserted already goes now, in one move, not slice by slice.
  queued_.erase(0, queued_at_);
  queued_at_ = 0;
  queued_.append(text);
  queued_lines_ += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  // A flood can bring more lines than the log keeps: only the newest wait,
  // and what the log shows now would be pushed out by them anyway.
  const int cap = maximumBlockCount();
  if (cap > 0 && queued_lines_ >= cap) {
    std::size_t cut = queued_.size();
    for (int lines = 0; lines < cap; ++lines) cut = queued_.rfind('\n', cut - 1);
    queued_.erase(0, cut + 1);
    queued_lines_ = cap - 1;
    clear_log();
  }
  // Small pieces go in at once; a big batch goes in slices between which
  // the window paints and takes clicks.
  if (queued_lines_ <= SLICE_LINES && !slice_timer_.isActive()) insert_queued(SLICE_LINES);
  else if (!slice_timer_.isActive()) slice_timer_.start();
}

void LogView::insert_queued(int max_lines) {
  std::size_t end = queued_at_;
  int lines = 0;
  while (lines < max_lines) {
    const std::size_t nl = queued_.find('\n', end);
    if (nl == std::string::npos) {
      end = queued_.size();
      break;
    }
    end = nl + 1;
    ++lines;
  }
  if (end == queued_at_) return;
  const std::string_view text(queued_.data() + queued_at_, end - queued_at_);
  QString chunk = timestamps_on_ ? stamped(text) : QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  if (!timestamps_on_) at_line_start_ = text.back() == '\n';
  if (utf8_view_) chunk = decode_utf8_escapes(chunk);
  queued_at_ = end;
  if (queued_at_ == queued_.size()) {
    queued_.clear();
    queued_at_ = 0;
  }
  queued_lines_ = std::max(0, queued_lines_ - lines);
  insert_at_end(chunk);
}

void LogView::insert_slices() {
  QElapsedTimer spent;
  spent.start();
  while (!queued_.empty() && spent.elapsed() < SLICE_MS) insert_queued(SLICE_LINES);
  if (queued_.empty()) slice_timer_.stop();
}

void LogView::flush_queued() {
  while (!queued_.empty()) insert_queued(SLICE_LINES);
  slice_timer_.stop();
}

void LogView::append_notice(const QString& line) {
  flush_queued();  // a notice comes after the text that came before it
  const QByteArray utf8 = line.toUtf8() + "\r\n";
  if (log_file_) log_file_->write(utf8);
  // A notice starts a line of its own, and is read as text, not as the box's bytes.
  QString text = at_line_start_ ? QString() : QStringLiteral("\n");
  if (timestamps_on_) text += QTime::currentTime().toString(QStringLiteral("[HH:mm:ss.zzz] "));
  insert_at_end(text + line + QStringLiteral("\r\n"));
  at_line_start_ = true;
}

void LogView::insert_at_end(const QString& text) {
  QScrollBar* bar = verticalScrollBar();
  const bool at_end = bar->value() >= bar->maximum();
  // A cursor of its own: the user's caret and selection stay where they are.
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  if (at_end) bar->setValue(bar->maximum());
}

QString LogView::stamped(std::string_view text) {
  const QString stamp = QTime::currentTime().toString(QStringLiteral("[HH:mm:ss.zzz] "));
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()) + stamp.size() * 8);
  std::size_t from = 0;
  while (from < text.size()) {
    if (at_line_start_) out += stamp;
    std::size_t end = text.find('\n', from);
    end = end == std::string_view::npos ? text.size() : end + 1;
    out += QLatin1String(text.data() + from, static_cast<qsizetype>(end - from));
    at_line_start_ = text[end - 1] == '\n';
    from = end;
  }
  return out;
}

void LogView::set_line_cap(int lines) { setMaximumBlockCount(lines); }

void LogView::set_monospace(bool on) {
  setFont(on ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont());
  const QSignalBlocker block(monospace_);
  monospace_->setChecked(on);
}

void LogView::set_timestamps(bool on) {
  timestamps_on_ = on;
  const QSignalBlocker block(timestamps_);
  timestamps_->setChecked(on);
}

bool LogView::set_log_file(const QString& path, QString* why) {
  if (log_file_ && log_file_->fileName() == path) return true;
  log_file_.reset();
  if (path.isEmpty()) return true;
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    if (why) *why = file->errorString();
    return false;
  }
  log_file_ = std::move(file);
  return true;
}

void LogView::clear_log() {
  clear();
  if (sender() == clear_) {
    // The user's clear also drops what waits to be shown.
    queued_.clear();
    queued_.shrink_to_fit();
    queued_at_ = 0;
    queued_lines_ = 0;
    slice_timer_.stop();
  }
  // A cleared document leaves its blocks in the allocator's free lists; the
  // user cleared to get the memory back.
  malloc_trim(0);
}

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
  // One search over the plain text rather than block by block through the
  // document: a full log is searched in milliseconds, not seconds. Plain
  // text positions are the document's (a line end counts one).
  const QString all = document()->toPlainText();
  const QTextCursor at = textCursor();
  qsizetype found = backward ? all.lastIndexOf(text, at.selectionStart() - 1, Qt::CaseInsensitive)
                             : all.indexOf(text, at.selectionEnd(), Qt::CaseInsensitive);
  // Wrap around: start again from the other end.
  if (found < 0) found = backward ? all.lastIndexOf(text, -1, Qt::CaseInsensitive) : all.indexOf(text, 0, Qt::CaseInsensitive);
  if (found < 0) return false;
  QTextCursor hit(document());
  hit.setPosition(static_cast<int>(found));
  hit.setPosition(static_cast<int>(found + text.size()), QTextCursor::KeepAnchor);
  setTextCursor(hit);
  return true;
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
  menu->addActions({wrap_, utf8_, monospace_, timestamps_});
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
