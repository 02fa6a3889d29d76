#include <QCommandLineParser>

#include "shell/corvane_app.h"

int main(int argc, char** argv) {
  CCorvaneApp app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Corvane workbench"));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("script"), QStringLiteral("Script to put into the path box."));
  QCommandLineOption run_option(QStringLiteral("run"), QStringLiteral("Press Run at start."));
  QCommandLineOption shot_option(QStringLiteral("screenshot"),
                                 QStringLiteral("Save a picture of the window to FILE after --wait ms, then quit."),
                                 QStringLiteral("FILE"));
  QCommandLineOption wait_option(QStringLiteral("wait"), QStringLiteral("Milliseconds before the screenshot."),
                                 QStringLiteral("MS"), QStringLiteral("1500"));
  parser.addOptions({run_option, shot_option, wait_option});
  parser.process(app);
  CCorvaneApp::StartOptions options;
  if (!parser.positionalArguments().isEmpty()) options.script = parser.positionalArguments().first();
  options.run = parser.isSet(run_option);
  options.screenshot = parser.value(shot_option);
  options.screenshot_wait_ms = parser.value(wait_option).toInt();
  return app.run(options);
}
