// Log text posted from a busy thread reaches the core in few events, yet in
// order with everything else any thread posted, and each print still comes
// to the view by itself.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "runtime/device_event.h"
#include "runtime/script_host.h"
#include "runtime/workbench_core.h"
#include "runtime/workbench_view.h"

namespace corvane {
namespace {

struct PieceView : WorkbenchView {
  std::vector<std::string> pieces;  // each append and notice, in order
  void show_led(int, int) override {}
  void show_output(int, int) override {}
  void show_input(int, int) override {}
  void append_log(std::string_view text) override { pieces.emplace_back(text); }
  void show_notice(std::string_view text) override { pieces.push_back("notice " + std::string(text)); }
  void run_began() override {}
  void run_ended(int) override {}
};

struct LogEventCount : QObject {
  int events = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == WM_SCRIPT_LOG) ++events;
    return false;
  }
};

TEST(LogBatch, PrintsJoinTheWaitingMessageUntilAnyThreadPostsSomethingElse) {
  WorkbenchCore core;
  PieceView view;
  core.set_view(&view);
  LogEventCount count;
  core.installEventFilter(&count);

  // A printing thread posts a notice between its prints; then, while all
  // of it still waits in the queue, the main thread posts one too. The
  // prints after either notice must come after it.
  std::latch queued(1), main_posted(1);
  std::thread printer([&] {
    post_log_text("a\r\n");
    post_log_text("b\x01\r\n");
    WorkbenchCore::post_notice("printer");
    post_log_text("c\r\n");
    post_log_text("d\r\n");
    queued.count_down();
    main_posted.wait();
    post_log_text("e\r\n");
    post_log_text("f\r\n");
  });
  queued.wait();
  WorkbenchCore::post_notice("main");
  main_posted.count_down();
  printer.join();
  QCoreApplication::sendPostedEvents(&core);

  EXPECT_EQ(view.pieces, (std::vector<std::string>{"a\r\n", "b\\01\r\n", "notice printer", "c\r\n", "d\r\n",
                                                   "notice main", "e\r\n", "f\r\n"}));
  EXPECT_EQ(count.events, 3);
}

}  // namespace
}  // namespace corvane
