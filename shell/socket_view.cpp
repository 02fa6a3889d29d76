/*
 * Shows each of SOCKETS sockets as a table row and hands every valid chunk on to an IoMonitor
 * below the table. add() updates one entry of sockets_ and redraws that row only; reset() clears
 * all entries and redraws every row. The table's items are created once in the constructor, and
 * show_row depends on them existing.
 */
#include "shell/socket_view.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "shell/io_monitor.h"

SocketView::SocketView(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  table_ = new QTableWidget(SOCKETS, 4, this);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Every cell gets an item now because show_row calls item(k, c)->setText without a null check.
  for (int k = 0; k < SOCKETS; ++k)
    for (int c = 0; c < 4; ++c) table_->setItem(k, c, new QTableWidgetItem);
  // Header plus SOCKETS rows at one and a half text lines each, and a few pixels of frame, so all
  // rows fit with the scroll bar off; the monitor takes the rest of the height through stretch 1.
  table_->setFixedHeight(table_->horizontalHeader()->sizeHint().height() + SOCKETS * table_->fontMetrics().height() * 3 / 2 + 4);
  monitor_ = new IoMonitor(false, true, this);
  column->addWidget(table_);
  column->addWidget(monitor_, 1);
  retranslate();
}

void SocketView::retranslate() {
  table_->setHorizontalHeaderLabels({tr("状态"), tr("对端"), tr("发送字节"), tr("接收字节")});
  QStringList rows;
  for (int k = 0; k < SOCKETS; ++k) rows << tr("套接字 %1").arg(k);  // the ids the script uses
  table_->setVerticalHeaderLabels(rows);
  // Rows are redrawn too, since the open and closed words come from tr.
  for (int k = 0; k < SOCKETS; ++k) show_row(k);
}

void SocketView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void SocketView::add(const IoChunk& c) {
  // The box numbers its sockets from 0, as the stream does.
  if (c.number < 0 || c.number >= SOCKETS) return;
  Socket& s = sockets_[static_cast<std::size_t>(c.number)];
  switch (c.direction) {
    case IoChunk::CONNECT:
      s.open = true;
      // The peer is only replaced here, so after a close the last peer still shows.
      s.peer = QString::fromUtf8(c.bytes);
      break;
    case IoChunk::CLOSE: s.open = false; break;
    case IoChunk::TX: s.sent += c.bytes.size(); break;
    case IoChunk::RX: s.received += c.bytes.size(); break;
  }
  show_row(c.number);
  // Chunks with an out-of-range number returned above and never reach the monitor.
  monitor_->add(c);
}

void SocketView::reset() {
  sockets_ = {};
  for (int k = 0; k < SOCKETS; ++k) show_row(k);
}

void SocketView::show_row(int k) {
  const Socket& s = sockets_[static_cast<std::size_t>(k)];
  table_->item(k, 0)->setText(s.open ? tr("打开") : tr("关闭"));
  table_->item(k, 1)->setText(s.peer);
  table_->item(k, 2)->setText(QString::number(s.sent));
  table_->item(k, 3)->setText(QString::number(s.received));
}
