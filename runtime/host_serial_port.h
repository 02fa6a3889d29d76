// A serial port of the host as a UART's bridge uses it. The ports themselves
// live in the host serial library (hostio/host_serial.cpp), loaded when a run
// first opens a host port or the ports are listed.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

enum class LineParity { none, even, odd };
enum class LineStopBits { one, two };

// Host line settings, already mapped from the script's codes.
struct SerialSettings {
  std::uint32_t baud = 115200;
  LineParity parity = LineParity::none;
  LineStopBits stop_bits = LineStopBits::one;
  int data_bits = 8;  // 9 (WLEN9B without parity) is opened as 8: the host has no 9-bit words
};

// One serial port of the host, as the panel's choosers list it.
struct SerInfo {
  QString device_path;
  QString port_name;
  QString friendly_name;
  bool usb = false;
  QString description;
};

// Made, opened, read, written and closed on one thread, which runs an event
// loop while the port is open.
class HostSerialPort {
 public:
  // Closes the port.
  virtual ~HostSerialPort() = default;
  // Opens `name` read-write with the line settings and drops what waited in
  // it. On failure `why` says why, and `denied` whether the host refused
  // access (a lock held by another, say).
  virtual bool open(const QString& name, const SerialSettings& settings, QString* why, bool* denied) = 0;
  virtual bool is_open() const = 0;
  // The open port's file descriptor, for writes that must not queue.
  virtual int handle() const = 0;
  virtual QByteArray read(std::size_t max) = 0;
  virtual void close() = 0;
  // `failed` hears each read, write or resource error with its text.
  virtual void on_failure(std::function<void(const QString& why)> failed) = 0;
};

// The host serial library's entry, under this name.
struct HostSerial {
  std::unique_ptr<HostSerialPort> (*make_port)();
  // The host's present serial ports in discovery order (ptys are never listed).
  std::vector<SerInfo> (*list_ports)();
};
inline constexpr const char* HOST_SERIAL_LIBRARY = "libcorvane_host_serial.so";
inline constexpr const char* HOST_SERIAL_ENTRY = "corvane_host_serial";

// The loaded library's entry, or null when it cannot be loaded.
const HostSerial* host_serial();

}  // namespace corvane
