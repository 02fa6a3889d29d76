// The application object: one workbench core and its window.
#pragma once

#include <QApplication>
#include <QSize>
#include <QString>

class CCorvaneApp : public QApplication {
  Q_OBJECT
public:
  struct StartOptions {
    QString script;           // put into the path box
    bool run = false;         // press Run at start
    QString screenshot;       // save the window to this file and quit
    int screenshot_wait_ms = 1500;
    QSize size;               // the window's size; empty: the original size
    QString language;         // "zh" or "en" for this session; empty: the settings'
    int dap_port = -1;        // the debug port for this session; -1: the settings'
  };

  CCorvaneApp(int& argc, char** argv);
  // Runs the main window; the application ends when it closes.
  int run(const StartOptions& options);
};
