#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstdio>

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
  QCommandLineOption size_option(QStringLiteral("size"), QStringLiteral("Window size, e.g. 1366x720."),
                                 QStringLiteral("WxH"));
  QCommandLineOption language_option(QStringLiteral("language"),
                                     QStringLiteral("Window language for this session: zh or en."),
                                     QStringLiteral("LANG"));
  parser.addOptions({run_option, shot_option, wait_option, size_option, language_option});
  parser.process(app);
  CCorvaneApp::StartOptions options;
  if (!parser.positionalArguments().isEmpty()) options.script = parser.positionalArguments().first();
  options.run = parser.isSet(run_option);
  options.screenshot = parser.value(shot_option);
  options.screenshot_wait_ms = parser.value(wait_option).toInt();
  if (parser.isSet(size_option)) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(parser.value(size_option));
    if (!m.hasMatch()) {
      std::fprintf(stderr, "corvane: --size wants WIDTHxHEIGHT, e.g. 1366x720\n");
      return 64;
    }
    options.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
  }
  options.language = parser.value(language_option);
  if (!options.language.isEmpty() && options.language != QLatin1String("zh") && options.language != QLatin1String("en")) {
    std::fprintf(stderr, "corvane: --language wants zh or en\n");
    return 64;
  }
  return app.run(options);
}
