// The About box: icon, version and where to find the user manual.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
  Q_OBJECT
public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};
