/*
 * Entry point of the window program: the options are declared once and serve --help, --version and
 * a generated man page. Arguments that only print are handled by a plain QCoreApplication.
 * Otherwise the GUI application parses the same options and checks --size, --dap-port and
 * --language, returning 64 on a bad value. It gathers the rest into StartOptions for run, whose
 * result is the exit status.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#include <cstring>

#include "runtime/man_page.h"
#include "runtime/version.h"
#include "shell/corvane_app.h"

namespace {

// Shared by --help and the man page's description.
const char* const DESCRIPTION = "Corvane workbench: runs box scripts on the desktop.";

// The window's options; --help and the man page corvane(1) are both written
// from this list.
struct WindowOptions {
  QCommandLineOption run{QStringLiteral("run"), QStringLiteral("Press Run at start.")};
  QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                QStringLiteral("Save a picture of the window to FILE after --wait ms, then quit."),
                                QStringLiteral("FILE")};
  // Without --wait the value is "1500", that is 1.5 seconds.
  QCommandLineOption wait{QStringLiteral("wait"), QStringLiteral("Milliseconds before the screenshot."),
                          QStringLiteral("MS"), QStringLiteral("1500")};
  QCommandLineOption size{QStringLiteral("size"), QStringLiteral("Window size, e.g. 1366x720."), QStringLiteral("WxH")};
  QCommandLineOption language{QStringLiteral("language"), QStringLiteral("Window language for this session: zh or en."),
                              QStringLiteral("LANG")};
  QCommandLineOption dap_port{QStringLiteral("dap-port"),
                              QStringLiteral("Let an editor attach a debugger (Debug Adapter Protocol) on 127.0.0.1:PORT "
                                             "to debug the next run, over the window's setting; 0 closes the port. With "
                                             "--run, the run waits until the editor has attached."),
                              QStringLiteral("PORT")};
  QCommandLineOption help_man{QStringLiteral("help-man"), QStringLiteral("Write the man page and exit.")};

  // man_page skips hidden options as well, so --help-man is listed in neither.
  WindowOptions() { help_man.setFlags(QCommandLineOption::HiddenFromHelp); }
  // This order is the order of the options in --help and in the man page.
  QList<QCommandLineOption> all() const { return {run, dap_port, screenshot, wait, size, language, help_man}; }
};

void describe(QCommandLineParser& parser, const WindowOptions& options) {
  parser.setApplicationDescription(QString::fromUtf8(DESCRIPTION));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("script"), QStringLiteral("Script to put into the path box."));
  parser.addOptions(options.all());
}

corvane::ManPage man_page(const WindowOptions& options) {
  corvane::ManPage page;
  page.program = "corvane";
  page.summary = "workbench that runs scripts of the Corvane field box on the desktop";
  page.synopsis = "[options] [SCRIPT]";
  page.description =
      std::string(DESCRIPTION) +
      "\n\nThe window shows the script path, Run and Stop, the debug log and the box's panel: LEDs, outputs, "
      "inputs to click, analog values to type and a host serial port for every UART. F1 opens the script "
      "writer's manual; it is also in /usr/share/doc/corvane/manual/.";
  page.options.push_back({"--help", "", "Show the options and exit."});
  page.options.push_back({"--version", "", "Show the version and exit."});
  for (const QCommandLineOption& o : options.all()) {
    if (o.flags() & QCommandLineOption::HiddenFromHelp) continue;
    // Only names longer than one letter become "--name" entries, so a one-letter alias would not
    // be listed.
    for (const QString& name : o.names())
      if (name.size() > 1)
        page.options.push_back({"--" + name.toStdString(), o.valueName().toStdString(), o.description().toStdString()});
  }
  page.sections.push_back({"exit status",
                           "0 when the window is closed; 64 for a bad value of --size, --dap-port or --language; "
                           "1 for an unknown option (the usage follows on standard error)."});
  page.sections.push_back(corvane::storage_man_section());
  page.sections.push_back({"see also", "corvane-run(1)"});
  return page;
}

// Options that print and leave need no display.
bool text_only(int argc, char** argv) {
  // Each argument is compared whole, wherever it stands: a script path followed by --version
  // counts, "--help=x" does not.
  for (int i = 1; i < argc; ++i)
    for (const char* name : {"--help", "-h", "--help-all", "--version", "-v", "--help-man"})
      if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  WindowOptions options;
  if (text_only(argc, argv)) {
    // A core application needs no window system, so these options work without a display.
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("corvane"));
    app.setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QCommandLineParser parser;
    describe(parser, options);
    // An unknown option also ends the program here, with status 1.
    parser.process(app);  // --help and --version print and exit here
    // Only --help-man reaches this point with work left; the page goes to standard output.
    if (parser.isSet(options.help_man)) std::fputs(man_page_text(man_page(options), CORVANE_VERSION).c_str(), stdout);
    return 0;
  }
  CCorvaneApp app(argc, argv);
  app.setApplicationVersion(QStringLiteral(CORVANE_VERSION));
  QCommandLineParser parser;
  describe(parser, options);
  parser.process(app);
  CCorvaneApp::StartOptions start;
  // Only the first positional argument is used; further ones are ignored.
  if (!parser.positionalArguments().isEmpty()) start.script = parser.positionalArguments().first();
  start.run = parser.isSet(options.run);
  start.screenshot = parser.value(options.screenshot);
  // A value that is not a number makes toInt return 0, so screenshot_wait_ms becomes 0.
  start.screenshot_wait_ms = parser.value(options.wait).toInt();
  if (parser.isSet(options.size)) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(parser.value(options.size));
    if (!m.hasMatch()) {
      std::fprintf(stderr, "corvane: --size wants WIDTHxHEIGHT, e.g. 1366x720\n");
      return 64;
    }
    start.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
  }
  if (parser.isSet(options.dap_port)) {
    bool ok = false;
    const uint port = parser.value(options.dap_port).toUInt(&ok);
    // 0 passes and means no port; letters, a negative number or anything above 65535 end with
    // status 64.
    if (!ok || port > 65535) {
      std::fprintf(stderr, "corvane: --dap-port wants a port number from 1 to 65535 (0: none)\n");
      return 64;
    }
    start.dap_port = static_cast<int>(port);
  }
  // Without --language the value is empty and is passed on as is; otherwise only exactly "zh" or
  // "en" is accepted, so "EN" fails.
  start.language = parser.value(options.language);
  if (!start.language.isEmpty() && start.language != QLatin1String("zh") && start.language != QLatin1String("en")) {
    std::fprintf(stderr, "corvane: --language wants zh or en\n");
    return 64;
  }
  return app.run(start);
}
