// A UART's host-port chooser: "none" first, then the host's serial ports
// with their descriptions and USB ids, then the virtual port entry. The list
// is read again each time it opens, so a device plugged in since shows up.
// The user may also type a path (a pty another program made).
#pragma once

#include <QComboBox>
#include <QString>

inline constexpr const char* VIRTUAL_PORT_CHOICE = "pty";

class PortChooser : public QComboBox {
  Q_OBJECT
public:
  explicit PortChooser(QWidget* parent = nullptr);

  // The chosen port: empty for none, a host port name, VIRTUAL_PORT_CHOICE
  // or a typed path.
  QString port() const;
  // Chooses `name` (empty: none); a name not listed is kept as typed.
  void set_port(const QString& name);
  // Reads the host's ports again, keeping the choice.
  void rescan();

protected:
  void showPopup() override;
  void changeEvent(QEvent* event) override;
};
