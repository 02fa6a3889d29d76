/*
 * Shows the traffic of one line as one coloured text line per chunk, with an optional send box
 * below. add() stores each IoChunk in a bounded deque and, unless paused, draws it at once through
 * show_chunk. shown_ counts the stored chunks already on screen, so ending a pause draws the rest
 * and a change of hex or time display redraws from the deque. The send box turns its text into
 * bytes with send_bytes, emits send, and keeps a history that Up and Down walk through the event
 * filter.
 */
#include "shell/io_monitor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "runtime/script_host.h"

namespace {

// CONNECT, CLOSE and any other direction share the grey.
QColor direction_colour(IoChunk::Direction d) {
  switch (d) {
    case IoChunk::RX: return QColor(0x1b, 0x7a, 0x2e);  // green: what the box heard
    case IoChunk::TX: return QColor(0x1f, 0x4f, 0xc0);  // blue: what the script sent
    default: return QColor(0x70, 0x70, 0x70);
  }
}

// A direction outside these four yields an empty tag.
const char* direction_tag(IoChunk::Direction d) {
  switch (d) {
    case IoChunk::RX: return "RX";
    case IoChunk::TX: return "TX";
    case IoChunk::CONNECT: return "CONNECT";
    case IoChunk::CLOSE: return "CLOSE";
  }
  return "";
}

// Callers give the button its text later, in retranslate.
QToolButton* tool(QWidget* parent, bool checkable) {
  auto* b = new QToolButton(parent);
  b->setCheckable(checkable);
  b->setAutoRaise(true);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

}  // namespace

// Without with_send the send widgets stay null, which retranslate checks and the accessors pass
// on.
IoMonitor::IoMonitor(bool with_send, bool label_channel, QWidget* parent) : QWidget(parent), label_channel_(label_channel) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* tools = new QHBoxLayout;
  hex_ = tool(this, true);
  times_ = tool(this, true);
  times_->setChecked(true);
  pause_ = tool(this, true);
  clear_ = tool(this, false);
  find_edit_ = new QLineEdit(this);
  find_edit_->setClearButtonEnabled(true);
  tools->addWidget(hex_);
  tools->addWidget(times_);
  tools->addWidget(pause_);
  tools->addWidget(clear_);
  tools->addStretch(1);
  tools->addWidget(find_edit_);
  column->addLayout(tools);
  view_ = new QPlainTextEdit(this);
  view_->setReadOnly(true);
  view_->setUndoRedoEnabled(false);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The view drops its oldest lines at the same cap as chunks_, so the live view and a redraw hold
  // the same chunks.
  view_->setMaximumBlockCount(MAX_CHUNKS);
  view_->setFocusPolicy(Qt::ClickFocus);
  view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  column->addWidget(view_, 1);
  connect(hex_, &QToolButton::toggled, this, &IoMonitor::set_hex);
  connect(times_, &QToolButton::toggled, this, &IoMonitor::redraw);
  connect(pause_, &QToolButton::toggled, this, &IoMonitor::set_paused);
  connect(clear_, &QToolButton::clicked, this, &IoMonitor::clear);
  connect(find_edit_, &QLineEdit::returnPressed, this, [this] { find(find_edit_->text()); });

  if (with_send) {
    auto* row = new QHBoxLayout;
    send_edit_ = new QLineEdit(this);
    send_edit_->installEventFilter(this);
    ending_ = new QComboBox(this);
    // The first entry carries an empty byte array, so text goes out with no line ending.
    ending_->addItem(QStringLiteral("—"), QByteArray());
    ending_->addItem(QStringLiteral("CR"), QByteArray("\r"));
    ending_->addItem(QStringLiteral("LF"), QByteArray("\n"));
    ending_->addItem(QStringLiteral("CRLF"), QByteArray("\r\n"));
    // Index 3 is the CRLF entry.
    ending_->setCurrentIndex(3);
    send_hex_ = new QCheckBox(this);
    send_button_ = new QPushButton(this);
    send_button_->setAutoDefault(false);
    row->addWidget(send_edit_, 1);
    row->addWidget(ending_);
    row->addWidget(send_hex_);
    row->addWidget(send_button_);
    column->addLayout(row);
    connect(send_edit_, &QLineEdit::returnPressed, this, &IoMonitor::on_send);
    connect(send_button_, &QPushButton::clicked, this, &IoMonitor::on_send);
    // Typing removes the red border that on_send sets for bad hex.
    connect(send_edit_, &QLineEdit::textEdited, this, [this] { send_edit_->setStyleSheet(QString()); });
  }
  retranslate();
}

void IoMonitor::retranslate() {
  hex_->setText(tr("十六进制"));
  times_->setText(tr("时间"));
  pause_->setText(tr("暂停"));
  clear_->setText(tr("清除"));
  find_edit_->setPlaceholderText(tr("查找（回车）"));
  if (send_button_) {
    send_button_->setText(tr("发送"));
    send_edit_->setPlaceholderText(tr("发给脚本的数据（↑↓ 历史）"));
    ending_->setToolTip(tr("行尾"));
    send_hex_->setText(tr("十六进制"));
    send_hex_->setToolTip(tr("按十六进制字节发送，例如 01 03 00 00"));
  }
}

void IoMonitor::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

// shown_ never exceeds chunks_.size(): dropping the front shifts every index down, so the shown
// count drops too. Paused at 5000 stored with 4990 shown, a new chunk makes 5001, the front goes,
// and 4989 shown leave 11 waiting.
void IoMonitor::add(const IoChunk& chunk) {
  chunks_.push_back(chunk);
  if (chunks_.size() > MAX_CHUNKS) {
    chunks_.pop_front();
    if (shown_ > 0) --shown_;
  }
  if (paused()) return;
  show_chunk(chunks_.back());
  shown_ = chunks_.size();
}

void IoMonitor::clear() {
  chunks_.clear();
  shown_ = 0;
  view_->clear();
}

bool IoMonitor::paused() const { return pause_->isChecked(); }

void IoMonitor::set_paused(bool on) {
  // setChecked emits toggled, which calls this again with the same value; that inner call draws
  // the waiting chunks and updates shown_, so the loop below finds nothing left and nothing is
  // drawn twice.
  if (pause_->isChecked() != on) pause_->setChecked(on);
  if (on) return;
  // What came during the pause is shown now.
  for (std::size_t k = shown_; k < chunks_.size(); ++k) show_chunk(chunks_[k]);
  shown_ = chunks_.size();
}

void IoMonitor::set_hex(bool on) {
  if (hex_->isChecked() != on) hex_->setChecked(on);
  redraw();
}

void IoMonitor::redraw() {
  view_->clear();
  // While paused only the chunks already shown are redrawn, so the waiting ones still appear once
  // when the pause ends.
  const std::size_t upto = paused() ? shown_ : chunks_.size();
  for (std::size_t k = 0; k < upto; ++k) show_chunk(chunks_[k]);
}

void IoMonitor::show_chunk(const IoChunk& c) {
  QString line;
  if (times_->isChecked()) line += QDateTime::fromMSecsSinceEpoch(c.msecs).toString(QStringLiteral("HH:mm:ss.zzz "));
  if (label_channel_) line += QStringLiteral("S%1 ").arg(c.number);
  line += QLatin1String(direction_tag(c.direction)) + QLatin1Char(' ');
  // CONNECT chunks are always shown as text, even in hex mode.
  if (c.direction == IoChunk::CONNECT || !hex_->isChecked()) {
    const std::string text = corvane::escape_log_text(c.bytes.constData(), static_cast<std::size_t>(c.bytes.size()));
    line += QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  } else {
    // Bytes 0x01 0x0a become "01 0A".
    line += QString::fromLatin1(c.bytes.toHex(' ').toUpper());
  }
  QScrollBar* bar = view_->verticalScrollBar();
  // Read before inserting: the view follows the new line only when it was already at the bottom,
  // so scrolling back keeps its place.
  const bool at_end = bar->value() >= bar->maximum();
  QTextCharFormat format;
  format.setForeground(direction_colour(c.direction));
  QTextCursor end(view_->document());
  end.movePosition(QTextCursor::End);
  // The first line gets no empty block in front of it.
  if (!view_->document()->isEmpty()) end.insertBlock();
  end.insertText(line, format);
  if (at_end) bar->setValue(bar->maximum());
}

// A miss from the caret moves the caret to the start and searches once more, which wraps around.
bool IoMonitor::find(const QString& text) {
  if (text.isEmpty()) return false;
  if (view_->find(text)) return true;
  QTextCursor from(view_->document());
  view_->setTextCursor(from);
  return view_->find(text);
}

bool IoMonitor::send_bytes(QByteArray* bytes) const {
  const QString text = send_edit_->text();
  if (!send_hex_->isChecked()) {
    *bytes = text.toUtf8() + ending_->currentData().toByteArray();
    return true;
  }
  // In hex mode only spaces are removed and no line ending is added. "01 03 00 00" gives four
  // bytes and "0 1" one byte; "0x01", tabs or an odd digit count fail. An empty box matches zero
  // pairs and gives no bytes.
  QString digits = text;
  digits.remove(QLatin1Char(' '));
  static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
  if (!hex.match(digits).hasMatch()) return false;
  *bytes = QByteArray::fromHex(digits.toLatin1());
  return true;
}

void IoMonitor::on_send() {
  QByteArray bytes;
  if (!send_bytes(&bytes)) {
    send_edit_->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid #d00000; }"));
    return;
  }
  const QString text = send_edit_->text();
  // Empty lines and repeats of the last entry are not stored.
  if (!text.isEmpty() && (history_.isEmpty() || history_.last() != text)) history_.append(text);
  // One past the end stands for the empty line, so the first Up shows the newest entry.
  history_at_ = static_cast<int>(history_.size());
  send_edit_->clear();
  // An empty box with no line ending emits nothing but is cleared all the same.
  if (!bytes.isEmpty()) emit send(bytes);
}

// Up and Down walk the history of what was sent, as in a shell.
bool IoMonitor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == send_edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && !history_.isEmpty()) {
      // With history [a, b] at 2: Up shows b, Up shows a, and a further Up stays on a. Down goes
      // back to b, then to 2, which empties the box.
      history_at_ = std::clamp(history_at_ + (key == Qt::Key_Up ? -1 : 1), 0, static_cast<int>(history_.size()));
      send_edit_->setText(history_at_ < history_.size() ? history_[history_at_] : QString());
      // Consuming the key keeps the line edit from handling Up and Down itself.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
