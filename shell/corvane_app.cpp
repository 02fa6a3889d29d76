#include "shell/corvane_app.h"

#include <QTimer>

#include <cstdlib>
#include <ctime>

#include "runtime/workbench_core.h"
#include "shell/corvane_dlg.h"
#include "shell/panel_images.h"

CCorvaneApp::CCorvaneApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Corvane"));
  setWindowIcon(application_icon());
  // Scripts draw from their own generator; this one serves the window only.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

int CCorvaneApp::run(const StartOptions& options) {
  corvane::WorkbenchCore core;
  CCorvaneDlg dialog(core);
  if (!options.script.isEmpty()) dialog.set_script_path(options.script);
  if (options.run) QTimer::singleShot(0, &dialog, &CCorvaneDlg::on_run);
  if (!options.screenshot.isEmpty()) {
    QTimer::singleShot(options.screenshot_wait_ms, &dialog, [&dialog, &options] {
      dialog.grab().save(options.screenshot);
      dialog.reject();
    });
  }
  dialog.exec();
  return 0;
}
