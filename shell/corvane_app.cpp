#include "shell/corvane_app.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <cstdio>

#include "runtime/workbench_core.h"
#include "shell/corvane_dlg.h"
#include "shell/language.h"
#include "shell/panel_images.h"

CCorvaneApp::CCorvaneApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Corvane"));
  setWindowIcon(application_icon());
}

int CCorvaneApp::run(const StartOptions& options) {
  // The window's preferences live in $XDG_CONFIG_HOME/corvane/window.conf.
  QSettings store(QStringLiteral("corvane"), QStringLiteral("window"));
  WindowSettings settings = WindowSettings::load(store);
  if (options.language == QLatin1String("en")) settings.language = Language::ENGLISH;
  if (options.language == QLatin1String("zh")) settings.language = Language::CHINESE;
  apply_language(settings.language);

  corvane::WorkbenchCore core;
  CCorvaneDlg dialog(core);
  // Before the stored settings, so the stored port is never opened in vain.
  if (options.dap_port >= 0) dialog.set_dap_port_override(options.dap_port);
  // Who starts the window from a terminal learns the token there too.
  if (options.dap_port > 0 && dialog.dap_port())
    std::fprintf(stderr, "corvane: debug port 127.0.0.1:%u, token %s\n", dialog.dap_port(),
                 dialog.dap_token().toLatin1().constData());
  // A language given for the session is not stored as the user's choice.
  if (options.language.isEmpty()) dialog.use_settings_store(&store);
  else dialog.apply_settings(settings);
  if (!options.script.isEmpty()) dialog.set_script_path(options.script);
  if (options.size.isValid()) dialog.resize(options.size);
  // A run asked for together with a debug port is the one the editor debugs.
  if (options.run && options.dap_port > 0)
    QTimer::singleShot(0, &dialog, &CCorvaneDlg::run_when_debugger_ready);
  else if (options.run)
    QTimer::singleShot(0, &dialog, &CCorvaneDlg::on_run);
  if (!options.screenshot.isEmpty()) {
    QTimer::singleShot(options.screenshot_wait_ms, &dialog, [&dialog, &options] {
      // On a real screen the picture is the whole screen, window frame and
      // all; offscreen there is only the window.
      const bool real_screen = QGuiApplication::platformName() != QLatin1String("offscreen");
      (real_screen ? dialog.screen()->grabWindow(0) : dialog.grab()).save(options.screenshot);
      dialog.done(QDialog::Rejected);
    });
  }
  dialog.exec();
  return 0;
}
