// The test command: a pool of corvane-run processes, one per scenario.
#include "cli/test_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "cli/front/exit_status.h"
#include "cli/options.h"
#include "cli/scenario_file.h"

namespace corvane {
namespace {

// Beyond its own timeout a run gets this long to stop before it is killed.
constexpr int KILL_GRACE_MS = 15000;

// One scenario file, its outcome and what its run printed.
struct Case {
  QString file;
  QString name;
  std::string load_error;  // set when the file does not load: failed without a run
  // Taken from the scenario when it loads; otherwise the default remains and goes unused, since a
  // failed load never runs.
  std::int64_t timeout_ms = 30000;
  bool passed = false;
  bool refused = false;    // never ran: the scenario or its script was refused (a JUnit error)
  QString reason;
  QByteArray out, err;
  double seconds = 0;
};

// "1.2": locale-independent, one decimal.
std::string tenths(double s) {
  // Rounding in integers avoids a locale's decimal comma: 1.25 gives t = 13 and "1.3", 0.04 gives
  // "0.0".
  const long t = static_cast<long>(s * 10 + 0.5);
  return std::to_string(t / 10) + "." + std::to_string(t % 10);
}

// XML 1.0 takes no control characters other than tab and line ends.
QString xml_text(const QString& s) {
  QString out = s;
  // Each such character becomes U+FFFD, so the text stays the same length.
  for (QChar& c : out)
    if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
      c = QChar(0xfffd);
  return out;
}

// What a failed run said: its last line on standard error that is not a
// panel change.
QString failure_reason(const QByteArray& err, int status) {
  const QList<QByteArray> lines = err.split('\n');
  // Walking from the end skips the empty piece after a final newline.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const QByteArray line = it->trimmed();
    if (!line.isEmpty() && !line.startsWith("panel ")) return QString::fromUtf8(line);
  }
  // Nothing usable on standard error: the exit status stands in as the reason.
  return QStringLiteral("exit status %1").arg(status);
}

// JUnit readers split classname at its last dot into package and class, so
// the scenario's folder and base name are joined without one.
QString class_name(const QString& file) {
  const QFileInfo info(file);
  // "tests/uart/echo.v2.yaml" gives "uart/echo_v2": the parent folder's name, the name without its
  // last suffix, and dots made underscores.
  QString name = info.dir().dirName() + QLatin1Char('/') + info.completeBaseName();
  return name.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// A folder yields every *.yaml file below it, sorted; a file is taken whatever its suffix;
// anything else fails the whole collection.
bool collect(const QString& path, std::vector<Case>* cases) {
  const QFileInfo info(path);
  QStringList files;
  if (info.isDir()) {
    QDirIterator it(path, {QStringLiteral("*.yaml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(it.next());
    // Sorting makes the order, and so keep_shard's split, depend only on the paths; files are
    // sorted within each path argument, in argument order.
    files.sort();
  } else if (info.isFile()) {
    files.append(path);
  } else {
    std::fprintf(stderr, "corvane-run test: cannot read %s\n", qPrintable(path));
    return false;
  }
  for (const QString& f : files) {
    Case c;
    c.file = f;
    Scenario s;
    // The load error is kept for reporting; the name is taken from the scenario whether or not it
    // loaded.
    if (load_scenario(f, &s, &c.load_error)) c.timeout_ms = s.timeout_ms;
    c.name = QString::fromStdString(s.name);
    cases->push_back(std::move(c));
  }
  return true;
}

bool write_junit(const QString& path, const std::vector<Case>& cases, double seconds) {
  // Refused cases count as JUnit errors, other unpassed cases as failures.
  int failures = 0, errors = 0;
  for (const Case& c : cases) {
    if (c.refused) ++errors;
    else if (!c.passed) ++failures;
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QXmlStreamWriter xml(&file);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("testsuites"));
  xml.writeStartElement(QStringLiteral("testsuite"));
  xml.writeAttribute(QStringLiteral("name"), QStringLiteral("corvane-run test"));
  xml.writeAttribute(QStringLiteral("tests"), QString::number(cases.size()));
  xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
  xml.writeAttribute(QStringLiteral("errors"), QString::number(errors));
  xml.writeAttribute(QStringLiteral("time"), QString::number(seconds, 'f', 3));
  for (const Case& c : cases) {
    xml.writeStartElement(QStringLiteral("testcase"));
    xml.writeAttribute(QStringLiteral("name"), xml_text(c.name));
    xml.writeAttribute(QStringLiteral("classname"), xml_text(class_name(c.file)));
    xml.writeAttribute(QStringLiteral("time"), QString::number(c.seconds, 'f', 3));
    // Passing cases get only their outputs; others get an error or failure element with the reason
    // as both attribute and text.
    if (!c.passed) {
      xml.writeStartElement(c.refused ? QStringLiteral("error") : QStringLiteral("failure"));
      xml.writeAttribute(QStringLiteral("message"), xml_text(c.reason));
      xml.writeCharacters(xml_text(c.reason));
      xml.writeEndElement();
    }
    xml.writeTextElement(QStringLiteral("system-out"), xml_text(QString::fromUtf8(c.out)));
    xml.writeTextElement(QStringLiteral("system-err"), xml_text(QString::fromUtf8(c.err)));
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeEndDocument();
  // A write error in the stream or the flush makes the report count as not written.
  return !xml.hasError() && file.flush();
}

// Runs the cases `jobs` at a time; prints each result as it comes.
void run_all(std::vector<Case>& cases, const QStringList& forwarded, int jobs) {
  // next is the first case not yet launched; running counts live processes.
  std::size_t next = 0, running = 0;
  QEventLoop loop;
  // A std::function, so the finished handler can call it again to refill the pool.
  std::function<void()> launch = [&] {
    while (running < static_cast<std::size_t>(jobs) && next < cases.size()) {
      Case& c = cases[next++];
      auto report = [&c] {
        if (c.passed) std::printf("PASS %s (%s s)\n", qPrintable(c.name), tenths(c.seconds).c_str());
        else std::printf("FAIL %s: %s\n", qPrintable(c.name), qPrintable(c.reason));
        std::fflush(stdout);
      };
      // Cases that failed to load are reported at once and take no slot.
      if (!c.load_error.empty()) {
        c.reason = QString::fromStdString(c.load_error);
        c.refused = true;
        report();
        continue;
      }
      ++running;
      auto* proc = new QProcess(&loop);
      // Freed in the finished handler; the guard timer, parented to the process, is freed with it.
      auto* clock = new QElapsedTimer;
      clock->start();
      auto* guard = new QTimer(proc);
      guard->setSingleShot(true);
      QObject::connect(guard, &QTimer::timeout, proc, [proc, &c] {
        // Setting the reason before killing keeps it, since the finished handler fills in a reason
        // only when none is set.
        c.reason = QStringLiteral("did not end within its timeout; killed");
        proc->kill();
      });
      QObject::connect(proc, &QProcess::finished, &loop, [&, proc, clock, report](int status, QProcess::ExitStatus how) {
        Case& done = c;
        done.seconds = clock->elapsed() / 1000.0;
        delete clock;
        done.out = proc->readAllStandardOutput();
        done.err = proc->readAllStandardError();
        done.passed = how == QProcess::NormalExit && status == 0;
        // Usage and no-input statuses mean the run refused the scenario or its script: these
        // become JUnit errors, not failures.
        done.refused = how == QProcess::NormalExit && (status == EXIT_USAGE || status == EXIT_NO_INPUT);
        if (!done.passed && done.reason.isEmpty())
          done.reason = how == QProcess::NormalExit ? failure_reason(done.err, status) : QStringLiteral("the run crashed");
        report();
        proc->deleteLater();
        --running;
        // Refill the pool first; the loop quits only when nothing runs and nothing is left to
        // launch.
        launch();
        if (running == 0 && next >= cases.size()) loop.quit();
      });
      QStringList args = forwarded;
      args << QStringLiteral("--scenario") << c.file;
      proc->start(QCoreApplication::applicationFilePath(), args);
      // In host time: a virtual run's years of box time pass long before.
      guard->start(static_cast<int>(std::min<std::int64_t>(c.timeout_ms + KILL_GRACE_MS, std::numeric_limits<int>::max())));
    }
  };
  launch();
  // If every case failed to load, no process started and the loop is never entered.
  if (running > 0) loop.exec();
}

}  // namespace

const std::vector<TestOption>& test_options() {
  static const std::vector<TestOption> rows = {
      {"-j", "N", "run N scenarios at once (default: one per core)"},
      {"--junit", "FILE", "write a JUnit XML report to FILE"},
      {"--shard", "K/N", "run share K of N of the scenarios (the same split on every machine)"},
  };
  return rows;
}

namespace {

// "K/N" with 1 <= K <= N.
bool parse_shard(const QString& text, int* k, int* n) {
  // "2/4" gives k 2 and n 4; "0/4", "5/4", "2" and "a/b" are refused, the last two because the ok
  // flags stay false.
  const QStringList parts = text.split(QLatin1Char('/'));
  bool ok_k = false, ok_n = false;
  if (parts.size() == 2) {
    *k = parts[0].toInt(&ok_k);
    *n = parts[1].toInt(&ok_n);
  }
  return ok_k && ok_n && *n >= 1 && *k >= 1 && *k <= *n;
}

// Keeps share k of n: every n-th scenario of the sorted list, from the k-th
// on. The order depends only on the paths, so machines given the same paths
// split the suite alike and together run every scenario once.
void keep_shard(std::vector<Case>* cases, int k, int n) {
  std::vector<Case> kept;
  // k 2 of n 3 over seven cases keeps indices 1 and 4.
  for (std::size_t i = static_cast<std::size_t>(k - 1); i < cases->size(); i += static_cast<std::size_t>(n))
    kept.push_back(std::move((*cases)[i]));
  cases->swap(kept);
}

}  // namespace

int run_test_command(const QStringList& args) {
  int jobs = QThread::idealThreadCount();
  int shard = 1, shards = 1;
  QString junit;
  QStringList forwarded, paths;
  auto usage = [] {
    std::fprintf(stderr, "usage: corvane-run test [-j N] [--junit FILE] [--shard K/N] [options] PATH...\n");
    return EXIT_USAGE;
  };
  for (int i = 0; i < args.size(); ++i) {
    const QString a = args[i];
    // Takes the next argument as the value and moves past it; false when there is none.
    auto value = [&](QString* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    // Takes both "-j4" and "-j 4"; a value that is not a number of at least 1 is refused.
    if (a == QLatin1String("-j") || a.startsWith(QLatin1String("-j"))) {
      QString n = a.mid(2);
      bool ok = false;
      if (n.isEmpty() && !value(&n)) return usage();
      jobs = n.toInt(&ok);
      if (!ok || jobs < 1) {
        std::fprintf(stderr, "corvane-run test: -j takes a number of runs at once\n");
        return EXIT_USAGE;
      }
    } else if (a == QLatin1String("--junit")) {
      if (!value(&junit)) return usage();
    } else if (a == QLatin1String("--shard") || a.startsWith(QLatin1String("--shard="))) {
      // Takes both "--shard=2/4" and "--shard 2/4".
      QString v = a.section(QLatin1Char('='), 1);
      if (!a.contains(QLatin1Char('=')) && !value(&v)) return usage();
      if (!parse_shard(v, &shard, &shards)) {
        std::fprintf(stderr, "corvane-run test: --shard wants K/N with 1 <= K <= N, such as 2/4\n");
        return EXIT_USAGE;
      }
    } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    } else if (a.startsWith(QLatin1String("--"))) {
      // An option of the runs: passed on with its value.
      const QString name = a.section(QLatin1Char('='), 0, 0);
      // Other long options must be options of a run; they are forwarded as written, with the
      // following argument too when the option takes a value and none came after "=".
      const CliOption* opt = find_cli_option(name);
      if (!opt) {
        std::fprintf(stderr, "corvane-run test: unknown option %s\n", qPrintable(a));
        return EXIT_USAGE;
      }
      forwarded << a;
      if (opt->argument && !a.contains(QLatin1Char('='))) {
        QString v;
        if (!value(&v)) return usage();
        forwarded << v;
      }
    } else {
      // Anything else not handled above is taken as a path.
      paths << a;
    }
  }
  if (paths.isEmpty()) return usage();
  std::vector<Case> cases;
  for (const QString& p : paths)
    if (!collect(p, &cases)) return EXIT_NO_INPUT;
  if (cases.empty()) {
    std::fprintf(stderr, "corvane-run test: no *.yaml scenarios under %s\n", qPrintable(paths.join(QLatin1Char(' '))));
    return EXIT_NO_INPUT;
  }
  // A shard may be empty when there are more machines than scenarios: that passes.
  keep_shard(&cases, shard, shards);
  QElapsedTimer clock;
  clock.start();
  run_all(cases, forwarded, jobs);
  int failed = 0;
  // Refused cases count as failed here too.
  for (const Case& c : cases) failed += c.passed ? 0 : 1;
  std::printf("%d passed, %d failed\n", static_cast<int>(cases.size()) - failed, failed);
  std::fflush(stdout);
  if (!junit.isEmpty() && !write_junit(junit, cases, clock.elapsed() / 1000.0)) {
    std::fprintf(stderr, "corvane-run test: cannot write %s\n", qPrintable(junit));
    // The report could not be written: this distinct status is returned even when every case
    // passed.
    return 73;
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace corvane
