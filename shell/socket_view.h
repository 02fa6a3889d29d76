// The modem's four sockets: each one's state, peer and bytes each way, and
// their traffic in the monitor's form.
#pragma once

#include <QWidget>

#include <array>

#include "shell/io_capture.h"

class IoMonitor;
class QTableWidget;

class SocketView : public QWidget {
  Q_OBJECT
public:
  static constexpr int SOCKETS = 4;

  explicit SocketView(QWidget* parent = nullptr);
  void add(const IoChunk& chunk);
  // A new run: every socket is closed and its counts start again.
  void reset();
  QTableWidget* table() const { return table_; }
  IoMonitor* monitor() const { return monitor_; }

protected:
  void changeEvent(QEvent* event) override;

private:
  struct Socket {
    bool open = false;
    QString peer;
    qint64 sent = 0, received = 0;
  };
  void show_row(int k);
  void retranslate();

  std::array<Socket, SOCKETS> sockets_{};
  QTableWidget* table_;
  IoMonitor* monitor_;
};
