#include "shell/port_chooser.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLineEdit>
#include <QSerialPortInfo>

namespace {

// "ttyUSB0  CP2102 USB to UART (10c4:ea60)": what the user recognises a
// device by, after the name the box script never sees.
QString port_caption(const QSerialPortInfo& info) {
  QString text = info.portName();
  if (!info.description().isEmpty()) text += QStringLiteral("  ") + info.description();
  if (info.hasVendorIdentifier() && info.hasProductIdentifier())
    text += QStringLiteral(" (%1:%2)").arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0')).arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
  return text;
}

}  // namespace

PortChooser::PortChooser(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  view()->setMinimumWidth(280);  // room for descriptions; the box itself stays narrow
  rescan();
  setCurrentIndex(0);
}

QString PortChooser::port() const {
  if (!device_.isEmpty()) return {};
  const int i = findText(currentText());
  if (i >= 0) return itemData(i).toString();
  return currentText().trimmed();
}

void PortChooser::set_port(const QString& name) {
  if (!device_.isEmpty()) {
    held_port_ = name;
    return;
  }
  const int i = findData(name);
  if (i >= 0) setCurrentIndex(i);
  // A typed text leaves the index where it was: the text is set either way.
  setEditText(i >= 0 ? itemText(i) : name);
}

void PortChooser::set_device(const QString& caption) {
  if (caption == device_) return;
  const QSignalBlocker block(this);
  if (device_.isEmpty()) held_port_ = port();
  device_ = caption;
  if (device_.isEmpty()) {
    setEnabled(true);
    setEditable(true);
    setToolTip(QString());
    rescan();
    set_port(held_port_);
  } else {
    show_device();
  }
}

// The device is the UART's only line: nothing else can be chosen under it.
void PortChooser::show_device() {
  setEditable(false);
  clear();
  addItem(device_);
  setEnabled(false);
  setToolTip(tr("世界文件中的设备 %1 连接在这个串口上").arg(device_));
}

void PortChooser::rescan() {
  if (!device_.isEmpty()) return;
  const QString kept = count() > 0 ? port() : QString();
  const QSignalBlocker block(this);
  clear();
  addItem(tr("无"), QString());
  setItemData(0, tr("这个串口不连接主机端口"), Qt::ToolTipRole);
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    addItem(port_caption(info), info.portName());
    setItemData(count() - 1, info.systemLocation(), Qt::ToolTipRole);
  }
  addItem(QString::fromLatin1(VIRTUAL_PORT_CHOICE), QString::fromLatin1(VIRTUAL_PORT_CHOICE));
  setItemData(count() - 1, tr("新建一个虚拟串口，终端程序连接它的另一端"), Qt::ToolTipRole);
  set_port(kept);
}

void PortChooser::showPopup() {
  rescan();
  QComboBox::showPopup();
}

void PortChooser::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange && !device_.isEmpty()) {
    show_device();
  } else if (event->type() == QEvent::LanguageChange) {
    const QString kept = port();
    setItemText(0, tr("无"));
    setItemData(0, tr("这个串口不连接主机端口"), Qt::ToolTipRole);
    set_port(kept);
  }
  QComboBox::changeEvent(event);
}
