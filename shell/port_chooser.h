// A UART's host-port chooser: "none" first, then the host's serial ports
// with their descriptions and USB ids, then the virtual port entry. The list
// is read again each time it opens, so a device plugged in since shows up.
// The user may also type a path (a pty another program made). A UART with a
// device of the chosen world shows that device and takes no host port.
#pragma once

#include <QComboBox>
#include <QString>

inline constexpr const char* VIRTUAL_PORT_CHOICE = "pty";

class PortChooser : public QComboBox {
  Q_OBJECT
public:
  explicit PortChooser(QWidget* parent = nullptr);

  // The chosen port: empty for none or a world's device, a host port name,
  // VIRTUAL_PORT_CHOICE or a typed path.
  QString port() const;
  // Chooses `name` (empty: none); a name not listed is kept as typed. Under
  // a device it is kept for when the device goes.
  void set_port(const QString& name);
  // The port the user chose, under a device too: what is remembered.
  QString user_port() const { return device_.isEmpty() ? port() : held_port_; }
  // Shows the world's device on this UART ("meter (modbus-slave)"), or none.
  void set_device(const QString& caption);
  const QString& device() const { return device_; }
  // Reads the host's ports again, keeping the choice.
  void rescan();

protected:
  void showPopup() override;
  void changeEvent(QEvent* event) override;

private:
  void show_device();

  QString device_;     // the world's device on this UART, empty: none
  QString held_port_;  // the user's choice while a device stands in
};
