// The numeric ids of the window's controls, shared by the code that makes
// them and the tests that find them. Every control carries its id, so a test
// finds a control the way the layout names it.
#pragma once

#include <QVariant>
#include <QWidget>

namespace control {

// Main window.
inline constexpr int RUN = 1000, PATH = 1001, BROWSE = 1002, LOG = 1003, CHECK_CODE = 1004;
inline constexpr int SETTINGS = 1005, LED_ROW = 1006, OUTPUT_ROW = 1007, INPUT_ROW = 1008;
inline constexpr int UART_ROW = 1009, ANALOG_ROW = 1010, SERIAL = 1011, MANUAL = 1015;
inline constexpr int OK = 1, CLOSE = 2;
// Panel controls: the base id plus the control's index k.
inline constexpr int LED = 3000, OUTPUT = 3100, INPUT = 3200, ANALOG_VALUE = 3300, ANALOG_LABEL = 3350, ANALOG_SLIDER = 3370;
inline constexpr int UART_CHOOSER = 3400, UART_LABEL = 3450, UART_MONITOR = 3500;
inline constexpr int VIEWS = 3600, SOCKET_VIEW = 3601, PLOTTER = 3602, TIMELINE = 3603;
// Additions of the workbench: the path box's drop-down (its text field is
// PATH), rerun on save, the status bar and its fields, the find bar.
inline constexpr int PATH_CHOOSER = 1030, RERUN_ON_SAVE = 1031, STATUS_BAR = 1032;
inline constexpr int STATUS_SCRIPT = 1033, STATUS_ELAPSED = 1034, STATUS_RESULT = 1035, STATUS_DEBUG = 1036;
inline constexpr int STATUS_DEBUG_TOKEN = 1037;  // copies the debug port's token
inline constexpr int WORLD = 1038, WORLD_CAPTION = 1039;  // the world chooser and its caption
inline constexpr int FIND_BAR = 1040, FIND_TEXT = 1041, FIND_NEXT = 1042, FIND_PREVIOUS = 1043;

// Settings dialog (OK and CLOSE serve as its OK and Cancel).
inline constexpr int SETTING_SERIAL = 1011, SETTING_LEDS = 1018, SETTING_OUTPUTS = 1019;
inline constexpr int SETTING_INPUTS = 1020, SETTING_ANALOG = 1021, SETTING_UARTS = 1022;
inline constexpr int SETTING_RUN_NOTE = 1050, SETTING_LOG_LINES = 1051, SETTING_EDITOR = 1052;
inline constexpr int SETTING_LANGUAGE = 1053, SETTING_DAP_PORT = 1054, SETTING_CLOCK = 1055;
inline constexpr int SETTING_LOG_FILE = 1056, SETTING_CLEAR_ON_RUN = 1057;

}  // namespace control

inline constexpr const char* CONTROL_ID_PROPERTY = "controlId";

inline void set_control_id(QWidget* w, int id) {
  w->setProperty(CONTROL_ID_PROPERTY, id);
  w->setObjectName(QStringLiteral("ctl%1").arg(id));
}

inline int control_id(const QWidget* w) {
  const QVariant v = w->property(CONTROL_ID_PROPERTY);
  return v.isValid() ? v.toInt() : -1;
}

// The first child of `root` with the id, or nullptr.
template <typename T = QWidget>
T* find_control(const QWidget* root, int id) {
  for (T* w : root->findChildren<T*>()) {
    if (control_id(w) == id) return w;
  }
  return nullptr;
}
