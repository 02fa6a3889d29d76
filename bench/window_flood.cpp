// The window under a flood of log lines: a script prints as fast as it can
// (about 75,000 lines/s on the reference machine) while another thread
// clicks an input button every 200 ms. Prints how late each click is painted
// (from the click to the button's repaint), the longest stall of the event
// loop during the flood, how long Stop takes, how long Find takes over the
// full log, and the process's memory (peak, and after the run once the log
// is cleared).
//
//   bench_window_flood [SECONDS=30] [LINES_PER_SECOND=0]
//
// With a rate the script prints each second's lines in bursts of a tenth on
// a 10 ms timer (at most that many: a second whose timers come late prints
// fewer); 0 prints as fast as it can.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/workbench_core.h"
#include "shell/control_id.h"
#include "shell/corvane_dlg.h"
#include "shell/log_view.h"

namespace {

double rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// Records when the watched button is painted.
struct PaintWatch : QObject {
  std::mutex mutex;
  std::vector<qint64> clicks, paints;
  QElapsedTimer* clock = nullptr;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      std::lock_guard lock(mutex);
      if (paints.size() < clicks.size()) paints.push_back(clock->nsecsElapsed());
    }
    return false;
  }
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const int rate = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;

  QTemporaryDir dir;
  const QString script = dir.filePath(QStringLiteral("flood.js"));
  {
    std::ofstream f(script.toStdString());
    const char* line = "  print(\"flood line \" + i + \" value:\" + (i % 97) + \"\\r\\n\");\n  i++;\n";
    if (rate == 0)
      f << "var i = 0;\nwhile (true) {\n" << line << "}\n";
    else  // each second's lines, in bursts of a tenth, on a 10 ms timer
      f << "var i = 0;\nvar second = Date.now();\nvar done = 0;\nTimer.start(1, 10);\nwhile (true) {\n"
        << "  Event.get();\n  Timer.start(1, 10);\n  if (Date.now() != second) {\n    second = Date.now();\n    done = 0;\n  }\n"
        << "  for (var k = 0; k < " << std::max(1, rate / 10) << " && done < " << rate << "; k++) {\n" << line
        << "  done++;\n  }\n}\n";
  }

  corvane::WorkbenchCore core;
  CCorvaneDlg dialog(core);
  dialog.show();
  auto* button = find_control<QToolButton>(&dialog, control::INPUT);
  auto* log = find_control<LogView>(&dialog, control::LOG);
  if (!button || !log) return 2;

  QElapsedTimer clock;
  clock.start();
  PaintWatch watch;
  watch.clock = &clock;
  button->installEventFilter(&watch);

  // The event loop's longest pause, seen by a 50 ms heartbeat.
  qint64 last_beat = 0, longest_stall = 0;
  QTimer beat;
  beat.setInterval(50);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (last_beat) longest_stall = std::max(longest_stall, now - last_beat);
    last_beat = now;
  });
  beat.start();

  dialog.set_script_path(script);
  dialog.on_run();

  // Clicks come from outside the event loop, as the window system's do.
  std::atomic<bool> done{false};
  std::thread clicker([&] {
    QThread::msleep(1000);
    while (!done) {
      {
        std::lock_guard lock(watch.mutex);
        if (watch.paints.size() == watch.clicks.size()) {
          watch.clicks.push_back(clock.nsecsElapsed());
          const QPointF at(10, 10);
          QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
          QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        }
      }
      QThread::msleep(200);
    }
  });

  // exit, not quit: quit closes the window, which asks first while a script runs.
  QTimer::singleShot(seconds * 1000, [&] { app.exit(0); });
  app.exec();
  done = true;
  clicker.join();
  // The stall is the flood's; Stop is timed by itself.
  beat.stop();
  const double peak_during = peak_mb(), rss_during = rss_mb();
  QElapsedTimer settle;
  settle.start();
  dialog.on_run();  // Stop
  while (core.running() && settle.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  const qint64 stop_ms = settle.elapsed();
  core.flush_log();
  QCoreApplication::processEvents();
  // Find runs over the whole log as the user would search it: up to its cap.
  log->flush_queued();

  const int lines = log->document()->blockCount();
  QElapsedTimer find_clock;
  find_clock.start();
  const bool found = log->find_text(QStringLiteral("no such text in the log"), false);
  const qint64 find_ms = find_clock.elapsed();
  // The number of the last flood line the log holds (Stop's lines follow it).
  long printed = 0;
  for (QTextBlock b = log->document()->lastBlock(); b.isValid() && !printed; b = b.previous())
    if (b.text().startsWith(QLatin1String("flood line "))) printed = b.text().section(QLatin1Char(' '), 2, 2).toLong();

  std::vector<double> late;
  {
    std::lock_guard lock(watch.mutex);
    for (std::size_t k = 0; k < watch.paints.size(); ++k) late.push_back((watch.paints[k] - watch.clicks[k]) / 1e6);
    if (watch.clicks.size() > watch.paints.size()) late.push_back((clock.nsecsElapsed() - watch.clicks.back()) / 1e6);
  }
  log->clear();
  QCoreApplication::processEvents();

  std::printf("flood: %d s, %s, about %.0f lines/s printed, %d lines in the log\n", seconds,
              rate ? ("paced to " + std::to_string(rate) + " lines/s").c_str() : "as fast as it can", printed / double(seconds), lines);
  std::printf("click repaint: %zu clicks, median %.1f ms, p95 %.1f ms, max %.1f ms\n", late.size(),
              percentile(late, 0.5), percentile(late, 0.95), percentile(late, 1.0));
  std::printf("event loop: longest stall %lld ms during the flood; Stop took %lld ms\n", static_cast<long long>(longest_stall),
              static_cast<long long>(stop_ms));
  std::printf("find over the log (not found%s): %lld ms\n", found ? ", but found" : "", static_cast<long long>(find_ms));
  std::printf("memory: peak %.0f MB, %.0f MB at the end of the flood, %.0f MB after stop and clear\n", peak_during,
              rss_during, rss_mb());
  return 0;
}
