// The window's reader of the run stream: UART and socket bytes as they
// happen, gathered on the publishing threads and handed to the window in
// batches on the main thread, so a busy line costs the window one update per
// period, not one per chunk. What waits is bounded: beyond MAX_PENDING
// bytes the oldest chunks are dropped and counted.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <mutex>
#include <deque>

#include "runtime/run_observer.h"

namespace corvane {
class RunStream;
}

struct IoChunk {
  enum Channel { UART, SOCKET };
  enum Direction { RX, TX, CONNECT, CLOSE };
  Channel channel = UART;
  int number = 0;  // UART 1..4, socket 1..4
  Direction direction = RX;
  qint64 msecs = 0;  // local wall time, ms since the epoch
  QByteArray bytes;
};

class IoCapture : public QObject, public corvane::RunObserver {
  Q_OBJECT
public:
  static constexpr std::size_t MAX_PENDING = 8u << 20;
  static constexpr int PERIOD_MS = 100;

  // Subscribes to `stream` until destroyed.
  explicit IoCapture(corvane::RunStream& stream, QObject* parent = nullptr);
  ~IoCapture() override;

  // Hands what waits to the window now (main thread).
  void flush();

  void uart_out(int port, const char* data, std::size_t n) override;
  void uart_in(int port, const char* data, std::size_t n) override;
  void net(int socket, NetWhat what, const char* data, std::size_t n) override;

signals:
  // In the order they happened; `dropped` chunks were lost to the bound.
  void chunks(const std::deque<IoChunk>& list, int dropped);

private:
  void add(IoChunk::Channel channel, int number, IoChunk::Direction direction, const char* data, std::size_t n);

  corvane::RunStream& stream_;
  std::mutex mutex_;
  std::deque<IoChunk> pending_;
  std::size_t pending_bytes_ = 0;
  int dropped_ = 0;
  QTimer timer_;
};
