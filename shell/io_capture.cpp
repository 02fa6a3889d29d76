/*
 * Publishing threads queue UART and socket chunks under a mutex, and a PERIOD_MS timer on the
 * object's thread swaps the whole queue out and emits it as one chunks signal. Losses to the byte
 * bound are counted with the batch.
 */
#include "shell/io_capture.h"

#include <QDateTime>

#include "runtime/run_stream.h"

IoCapture::IoCapture(corvane::RunStream& stream, QObject* parent) : QObject(parent), stream_(stream) {
  timer_.setInterval(PERIOD_MS);
  connect(&timer_, &QTimer::timeout, this, &IoCapture::flush);
  timer_.start();
  stream_.subscribe(this);
}

IoCapture::~IoCapture() { stream_.unsubscribe(this); }

void IoCapture::flush() {
  std::deque<IoChunk> list;
  int dropped = 0;
  {
    std::lock_guard lock(mutex_);
    list.swap(pending_);
    pending_bytes_ = 0;
    // The swap leaves dropped_ at zero, so each loss is reported in exactly one batch.
    std::swap(dropped, dropped_);
  }
  if (!list.empty() || dropped) emit chunks(list, dropped);
}

void IoCapture::uart_out(int port, const char* data, std::size_t n) { add(IoChunk::UART, port, IoChunk::TX, data, n); }
void IoCapture::uart_in(int port, const char* data, std::size_t n) { add(IoChunk::UART, port, IoChunk::RX, data, n); }

void IoCapture::net(int socket, NetWhat what, const char* data, std::size_t n) {
  // Indexed by `what`, so the entries must follow NetWhat's values by position.
  static constexpr IoChunk::Direction direction[] = {IoChunk::CONNECT, IoChunk::TX, IoChunk::RX, IoChunk::CLOSE};
  add(IoChunk::SOCKET, socket, direction[what], data, n);
}

void IoCapture::add(IoChunk::Channel channel, int number, IoChunk::Direction direction, const char* data, std::size_t n) {
  IoChunk c{channel, number, direction, QDateTime::currentMSecsSinceEpoch(), QByteArray(data, static_cast<qsizetype>(n))};
  std::lock_guard lock(mutex_);
  pending_bytes_ += n;
  pending_.push_back(std::move(c));
  // The window is behind: the oldest bytes go first, and the count says so.
  while (pending_bytes_ > MAX_PENDING && pending_.size() > 1) {
    pending_bytes_ -= static_cast<std::size_t>(pending_.front().bytes.size());
    pending_.pop_front();
    ++dropped_;
  }
}
