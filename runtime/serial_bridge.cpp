#include "runtime/serial_bridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "runtime/thread_handoff.h"
#include "runtime/waited_call.h"

namespace corvane {

SerialSettings map_line_settings(std::uint32_t baud, int parity, int stop_bits, int word_length) {
  SerialSettings s;
  s.baud = baud;
  s.parity = parity == UART_EVEN ? LineParity::even : parity == UART_ODD ? LineParity::odd : LineParity::none;
  s.stop_bits = (stop_bits == UART_STOP2 || stop_bits == UART_STOP1_5) ? LineStopBits::two : LineStopBits::one;
  s.data_bits = (word_length == UART_WLEN9B ? 9 : 8) - (parity != UART_NOPE ? 1 : 0);
  return s;
}

// ---- port locks ---------------------------------------------------------------

QString port_lock_holder(const QString& port_name) {
  // Qt's serial ports lock a device with a file "LCK..NAME" whose first line
  // is the holder's pid, in the first of these folders it can write.
  const QString name = QFileInfo(port_name).fileName();
  for (const char* dir : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp", "/run/lock"}) {
    QFile lock(QStringLiteral("%1/LCK..%2").arg(QLatin1String(dir), name));
    if (!lock.open(QIODevice::ReadOnly)) continue;
    const qint64 pid = lock.readLine().trimmed().toLongLong();
    if (pid <= 0) continue;
    if (pid == QCoreApplication::applicationPid()) return QStringLiteral("already bridged to another UART");
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    const QString program = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
    return program.isEmpty() ? QStringLiteral("in use by another program, pid %1").arg(pid)
                             : QStringLiteral("in use by another program: %1, pid %2").arg(program).arg(pid);
  }
  return QString();
}

// ---- reader thread ----------------------------------------------------------

// Owns the host port for its whole life: the port is opened, polled, written
// and closed on this thread only, as the host's serial ports require.
class SerialReader : public QThread {
 public:
  SerialReader(int uart, QString name, const SerialSettings& settings, const SerialSink& sink, const SerialFault& fault)
      : uart_(uart), name_(std::move(name)), settings_(settings), sink_(sink), fault_(fault) {}

  QSemaphore opened;
  std::atomic<bool> port_open{false};

  // Runs the write on this thread and returns once the bytes are out. The
  // bytes go straight to the device: a port whose reader stalls for two
  // seconds gets no more of them, and a write error closes the port.
  void write(const char* data, std::size_t n) {
    QObject* host = host_.load();
    if (!host || !port_open) return;
    WaitedCall().run(host, [this, data, n] {
      if (!port_ || !port_->is_open()) return;
      const int fd = port_->handle();
      std::size_t done = 0;
      QElapsedTimer idle;
      idle.start();
      while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w > 0) {
          done += static_cast<std::size_t>(w);
          idle.restart();
        } else if (w < 0 && errno == EINTR) {
          continue;
        } else if (w < 0 && errno != EAGAIN) {
          port_open = false;
          tell(QStringLiteral("writing failed (%1); the port is closed").arg(QString::fromLocal8Bit(std::strerror(errno))));
          port_->close();
          return;
        } else if (idle.elapsed() >= SERIAL_STALL_MS) {
          return;
        } else {
          pollfd out{fd, POLLOUT, 0};
          ::poll(&out, 1, 100);
        }
      }
    });
  }

 protected:
  void run() override {
    const HostSerial* serial = host_serial();
    const std::unique_ptr<HostSerialPort> made = serial ? serial->make_port() : nullptr;
    QString why = QStringLiteral("the host serial library is missing");
    bool denied = false;
    if (!made || !made->open(name_, settings_, &why, &denied)) {
      const QString holder = denied ? port_lock_holder(name_) : QString();
      tell(QStringLiteral("cannot open it (%1)").arg(holder.isEmpty() ? why : holder));
      mark_thread_ending(this);
      return;  // no signal: the opener times out
    }
    HostSerialPort& port = *made;

    CallHost host;
    port_ = &port;
    host_ = &host;
    port_open = true;
    opened.release();

    // A vanished device reports its error again and again; the first one
    // closes the port so nothing spins.
    port.on_failure([this, &port](const QString& error) {
      if (port.is_open()) tell(QStringLiteral("the port failed (%1) and is closed").arg(error));
      port_open = false;
      if (port.is_open()) port.close();
    });
    QTimer poll;
    poll.setInterval(SERIAL_POLL_MS);
    QObject::connect(&poll, &QTimer::timeout, &host, [this, &port] {
      if (!port.is_open()) return;
      QByteArray got = port.read(UART_RECV_MAX);
      if (!got.isEmpty() && sink_) sink_(uart_, got.constData(), static_cast<std::size_t>(got.size()));
    });
    poll.start();
    exec();

    port_open = false;
    host_ = nullptr;
    port_ = nullptr;
    if (port.is_open()) port.close();
    mark_thread_ending(this);
  }

 private:
  // A fault line naming the UART and its host port.
  void tell(const QString& what) const {
    if (fault_) fault_(QStringLiteral("UART%1 on %2: %3").arg(uart_).arg(name_, what));
  }

  const int uart_;
  const QString name_;
  const SerialSettings settings_;
  const SerialSink sink_;
  const SerialFault fault_;
  std::atomic<QObject*> host_{nullptr};
  HostSerialPort* port_ = nullptr;  // touched on this thread only
};

// ---- one bridge ---------------------------------------------------------------

SerialBridge::SerialBridge(int uart, SerialSink sink, SerialFault fault, UartDevice* device)
    : uart_(uart), sink_(std::move(sink)), fault_(std::move(fault)), device_(device) {}

SerialBridge::~SerialBridge() { close(); }

namespace {

// Readers that did not end in time (a host close that drains a stuck line,
// a sink that blocks) finish on their own and are deleted by a later stop.
// Killing one instead would leave whatever lock it held taken forever.
void retire(std::unique_ptr<SerialReader> reader) {
  static std::mutex mutex;
  // Never destroyed: one still running at exit must not be deleted then.
  static auto* retired = new std::vector<std::unique_ptr<SerialReader>>;
  std::lock_guard lock(mutex);
  std::erase_if(*retired, [](const std::unique_ptr<SerialReader>& r) {
    if (!r->isFinished()) return false;
    mark_thread_ended(r.get());
    return true;
  });
  if (reader) retired->push_back(std::move(reader));
}

}  // namespace

void SerialBridge::stop_locked() {
  if (device_open_) {
    device_open_ = false;
    device_->close();
  }
  if (!reader_) return;
  reader_->quit();
  if (reader_->wait(SERIAL_OPEN_WAIT_MS)) {
    mark_thread_ended(reader_.get());
    reader_.reset();
  } else {
    retire(std::move(reader_));
  }
}

bool SerialBridge::open(const QString& port_name, const SerialSettings& settings) {
  std::lock_guard lock(mutex_);
  stop_locked();
  if (device_) {
    device_open_ = true;
    device_->open(settings, this);
    return true;
  }
  // No host port chosen: nothing to wait for.
  if (port_name.isEmpty()) return false;
  reader_ = std::make_unique<SerialReader>(uart_, port_name, settings, sink_, fault_);
  reader_->start();
  return reader_->opened.tryAcquire(1, SERIAL_OPEN_WAIT_MS) && reader_->port_open;
}

void SerialBridge::close() {
  std::lock_guard lock(mutex_);
  stop_locked();
}

void SerialBridge::send(const char* data, std::size_t n) {
  std::lock_guard lock(mutex_);
  if (device_open_ && n > 0) device_->from_box(data, n);
  else if (reader_ && n > 0) reader_->write(data, n);
}

bool SerialBridge::is_open() const {
  std::lock_guard lock(mutex_);
  return device_open_ || (reader_ && reader_->port_open);
}

// Called by the device from its schedule, never from inside a bridge call.
void SerialBridge::to_box(const char* data, std::size_t n) {
  if (!device_open_ || !sink_) return;
  while (n > 0) {
    const std::size_t piece = n > UART_RECV_MAX ? UART_RECV_MAX : n;
    sink_(uart_, data, piece);
    data += piece;
    n -= piece;
  }
}

// ---- the run's port table -----------------------------------------------------

void SerialBridgeTable::build(const QStringList& port_names, const std::vector<UartDevice*>& devices) {
  destroy();
  std::lock_guard lock(mutex_);
  names_ = port_names;
  for (int k = 0; k < names_.size(); ++k) {
    UartDevice* device = static_cast<std::size_t>(k) < devices.size() ? devices[static_cast<std::size_t>(k)] : nullptr;
    bridges_.push_back(std::make_unique<SerialBridge>(k + 1, sink_, fault_, device));
  }
}

void SerialBridgeTable::start_run(const QStringList& port_names, const std::vector<UartDevice*>& devices) {
  build(port_names, devices);
  if (size() > 0) open(1, SerialSettings{});
}

void SerialBridgeTable::destroy() {
  std::vector<std::unique_ptr<SerialBridge>> old;
  {
    std::lock_guard lock(mutex_);
    old.swap(bridges_);
    names_.clear();
  }
  old.clear();  // each bridge stops its reader
}

int SerialBridgeTable::size() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(bridges_.size());
}

SerialBridge* SerialBridgeTable::bridge(int uart) const {
  std::lock_guard lock(mutex_);
  if (uart < 1 || uart > static_cast<int>(bridges_.size())) return nullptr;
  return bridges_[static_cast<std::size_t>(uart - 1)].get();
}

bool SerialBridgeTable::open(int uart, const SerialSettings& settings) {
  SerialBridge* b = bridge(uart);
  QString name;
  {
    std::lock_guard lock(mutex_);
    if (b) name = names_.value(uart - 1);
  }
  return b && b->open(name, settings);
}

void SerialBridgeTable::close(int uart) {
  if (SerialBridge* b = bridge(uart)) b->close();
}

void SerialBridgeTable::send(int uart, const char* data, std::size_t n) {
  if (SerialBridge* b = bridge(uart)) b->send(data, n);
}

bool SerialBridgeTable::is_open(int uart) const {
  SerialBridge* b = bridge(uart);
  return b && b->is_open();
}

// ---- host port list -----------------------------------------------------------

std::vector<SerInfo> list_host_ports() {
  const HostSerial* serial = host_serial();
  return serial ? serial->list_ports() : std::vector<SerInfo>{};
}

}  // namespace corvane
