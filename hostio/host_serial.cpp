// The host serial library: the UARTs' bridges on real serial ports of the
// host. Loaded by the runtime when a run first opens a host port or the ports
// are listed, so Qt SerialPort (and udev behind it) is linked here and
// nowhere in the runtime.
#include <QSerialPort>
#include <QSerialPortInfo>

#include "runtime/host_serial_port.h"

namespace corvane {
namespace {

class QtSerialPort : public HostSerialPort {
 public:
  bool open(const QString& name, const SerialSettings& settings, QString* why, bool* denied) override {
    port_.setPortName(name);
    if (!port_.open(QIODevice::ReadWrite)) {
      *why = port_.errorString();
      *denied = port_.error() == QSerialPort::PermissionError;
      return false;
    }
    port_.setBaudRate(static_cast<qint32>(settings.baud));
    // Nine data bits (WLEN9B without parity) are beyond the host; the
    // nearest it can do is eight.
    port_.setDataBits(static_cast<QSerialPort::DataBits>(settings.data_bits > 8 ? 8 : settings.data_bits));
    port_.setParity(settings.parity == LineParity::even  ? QSerialPort::EvenParity
                    : settings.parity == LineParity::odd ? QSerialPort::OddParity
                                                         : QSerialPort::NoParity);
    port_.setStopBits(settings.stop_bits == LineStopBits::two ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port_.clear();
    return true;
  }
  bool is_open() const override { return port_.isOpen(); }
  int handle() const override { return static_cast<int>(port_.handle()); }
  QByteArray read(std::size_t max) override { return port_.read(static_cast<qint64>(max)); }
  void close() override { port_.close(); }
  void on_failure(std::function<void(const QString& why)> failed) override {
    QObject::connect(&port_, &QSerialPort::errorOccurred, [this, failed](QSerialPort::SerialPortError e) {
      if (e == QSerialPort::ReadError || e == QSerialPort::WriteError || e == QSerialPort::ResourceError)
        failed(port_.errorString());
    });
  }

 private:
  QSerialPort port_;
};

std::unique_ptr<HostSerialPort> make_port() { return std::make_unique<QtSerialPort>(); }

std::vector<SerInfo> list_ports() {
  std::vector<SerInfo> list;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    SerInfo e;
    e.device_path = info.systemLocation();
    e.port_name = info.portName();
    e.description = info.description();
    e.usb = info.hasVendorIdentifier() || e.port_name.startsWith(QLatin1String("ttyUSB")) ||
            e.port_name.startsWith(QLatin1String("ttyACM"));
    if (!e.description.isEmpty()) e.friendly_name = e.description + QStringLiteral(" (") + e.port_name + QLatin1Char(')');
    if (e.friendly_name.isEmpty()) e.friendly_name = e.port_name;
    if (e.description.isEmpty()) {
      // The friendly name without its "(PORT)" tail.
      const qsizetype cut = e.friendly_name.indexOf(QStringLiteral(" ("));
      e.description = (cut > 0 && e.friendly_name.indexOf(QLatin1Char(')')) == e.friendly_name.size() - 1)
                          ? e.friendly_name.left(cut)
                          : e.friendly_name;
    }
    list.push_back(std::move(e));
  }
  return list;
}

}  // namespace
}  // namespace corvane

extern "C" const corvane::HostSerial* corvane_host_serial() {
  static const corvane::HostSerial entry{corvane::make_port, corvane::list_ports};
  return &entry;
}
