// Every control of a dialog carries its numeric id, so code and tests find
// controls the way the layout names them.
#pragma once

#include <QVariant>
#include <QWidget>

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
