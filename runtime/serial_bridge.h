// The serial bridge: each UART of a run is carried by a host serial port that
// a reader thread of its own polls every 100 ms. Data read in one period
// reaches the script as one UART_RECV event.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/device_event.h"
#include "runtime/host_serial_port.h"
#include "runtime/world_link.h"

namespace corvane {

// Script codes of UART.open.
enum UartParity { UART_NOPE = 0, UART_EVEN = 1, UART_ODD = 2 };
enum UartStopBits { UART_STOP1 = 0, UART_STOP0_5 = 1, UART_STOP2 = 2, UART_STOP1_5 = 3 };
enum UartWordLength { UART_WLEN8B = 0, UART_WLEN9B = 1 };

// Maps valid codes of UART.open to host settings. The word length counts the
// parity bit. The host has neither half nor one-and-a-half stop bits:
// STOP0_5 gives one stop bit, STOP2 and STOP1_5 both give two.
SerialSettings map_line_settings(std::uint32_t baud, int parity, int stop_bits, int word_length);

// Receives what one read period brought (1..UART_RECV_MAX bytes), on the reader thread.
using SerialSink = std::function<void(int uart, const char* data, std::size_t n)>;

// Hears of a host port that failed, in one line naming the UART and the
// port; the script is not told (the box's script sees a silent port). Called
// on the reader thread.
using SerialFault = std::function<void(const QString& text)>;

inline constexpr int SERIAL_POLL_MS = 100;
inline constexpr int SERIAL_OPEN_WAIT_MS = 1000;
// A send gives up on a port that takes nothing for this long.
inline constexpr int SERIAL_STALL_MS = 2000;

class SerialReader;

// One UART's bridge. In a run every call comes from the script thread (UART1
// is opened as the run starts, before the first instruction); a mutex still
// orders calls from any thread against each other. A bridge with a device
// of the run's world talks to it instead of a host port.
class SerialBridge : private UartWire {
 public:
  SerialBridge(int uart, SerialSink sink, SerialFault fault = {}, UartDevice* device = nullptr);
  ~SerialBridge();
  SerialBridge(const SerialBridge&) = delete;
  SerialBridge& operator=(const SerialBridge&) = delete;

  // Closes a running reader first, then opens `port_name` on a new reader
  // thread and waits up to 1000 ms for it. An empty name fails at once.
  bool open(const QString& port_name, const SerialSettings& settings);
  void close();
  // Writes synchronously; a port that is not open swallows the data.
  void send(const char* data, std::size_t n);
  // True while the host port is open (a port that failed while bridged is not).
  bool is_open() const;
  int uart() const { return uart_; }

 private:
  void stop_locked();
  // What the device writes reaches the script as the reader's reads do.
  void to_box(const char* data, std::size_t n) override;

  const int uart_;
  SerialSink sink_;
  SerialFault fault_;
  UartDevice* const device_;
  bool device_open_ = false;
  mutable std::mutex mutex_;
  std::unique_ptr<SerialReader> reader_;
};

// The port table of one run: one bridge per entry of the port name list
// (entry k-1 belongs to UART k; an empty entry is a port that cannot be opened).
class SerialBridgeTable {
 public:
  explicit SerialBridgeTable(SerialSink sink, SerialFault fault = {})
      : sink_(std::move(sink)), fault_(std::move(fault)) {}
  ~SerialBridgeTable() { destroy(); }

  // Replaces the table; then UART1 is opened on the first name at 115200 8N1.
  // `devices[k-1]`, when given and not null, stands in for UART k's port.
  void start_run(const QStringList& port_names, const std::vector<UartDevice*>& devices = {});
  // Replaces the table without opening anything.
  void build(const QStringList& port_names, const std::vector<UartDevice*>& devices = {});
  // Stops every reader and drops the table and the names.
  void destroy();

  int size() const;
  // uart counts from 1; out-of-range numbers do nothing (callers check first).
  bool open(int uart, const SerialSettings& settings);
  void close(int uart);
  void send(int uart, const char* data, std::size_t n);
  bool is_open(int uart) const;

 private:
  SerialBridge* bridge(int uart) const;

  SerialSink sink_;
  SerialFault fault_;
  mutable std::mutex mutex_;
  QStringList names_;
  std::vector<std::unique_ptr<SerialBridge>> bridges_;
};

// Who holds the lock of host port `port_name` ("in use by another program:
// minicom, pid 4242", "already bridged to another UART"), or empty when no
// lock names a holder.
QString port_lock_holder(const QString& port_name);

// The host's present serial ports in discovery order (ptys are never listed).
std::vector<SerInfo> list_host_ports();

}  // namespace corvane
