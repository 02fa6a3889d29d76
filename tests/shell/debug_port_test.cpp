// The window's debug port as its user meets it: opened from the stored
// setting or the command line, a port in use told in the log while the
// window goes on working, the token editors attach with, and Stop ending a
// run held at a breakpoint.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QSettings>
#include <QTcpServer>

#include <atomic>

#include "debugger/script_debugger.h"
#include "window_fixture.h"

namespace {

quint16 free_port() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  return probe.serverPort();
}

TEST_F(MainWindow, DebugPortFromTheSettingOrTheCommandLineAndAPortInUse) {
  const quint16 stored = free_port();
  {
    QSettings store(dir_.filePath("window.conf"), QSettings::IniFormat);
    store.setValue("debug/dapPort", stored);
    dialog_->use_settings_store(&store);
    EXPECT_EQ(dialog_->dap_port(), stored);
    EXPECT_EQ(text_of(control::STATUS_DEBUG), QStringLiteral("调试端口 %1").arg(stored));
    // The token an editor must attach with: in the log, the tooltip and a copy button.
    const QString token = dialog_->dap_token();
    EXPECT_EQ(token.size(), 32);
    EXPECT_TRUE(log().contains(QStringLiteral("调试端口 127.0.0.1:%1 已打开：编辑器用令牌 %2 附加").arg(stored).arg(token)))
        << log().toStdString();
    EXPECT_TRUE(control<QLabel>(control::STATUS_DEBUG)->toolTip().contains(token));
    click(control::STATUS_DEBUG_TOKEN);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), token);
    dialog_->use_settings_store(nullptr);
  }

  // A port given for this start wins; 0 closes it.
  dialog_->set_dap_port_override(0);
  EXPECT_EQ(dialog_->dap_port(), 0);
  EXPECT_EQ(text_of(control::STATUS_DEBUG), QString());

  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  dialog_->set_dap_port_override(taken.serverPort());
  EXPECT_EQ(dialog_->dap_port(), 0);
  EXPECT_TRUE(log().contains(QStringLiteral("无法打开调试端口 %1：另一个程序正在使用这个端口").arg(taken.serverPort())))
      << log().toStdString();
  run(write_script("still.js", "print(\"still works\\r\\n\");\n"));
  EXPECT_TRUE(wait_for_log("still works"));

  // The setting is kept like the window's other preferences.
  WindowSettings settings = dialog_->settings();
  settings.dap_port = 4711;
  QSettings store(dir_.filePath("saved.conf"), QSettings::IniFormat);
  settings.save(store);
  EXPECT_EQ(WindowSettings::load(store).dap_port, 4711);
}

TEST_F(MainWindow, StopEndsARunHeldAtABreakpointAndTimersRanMeanwhile) {
  corvane::ScriptDebugger debugger;
  std::atomic<int> stops{0};
  debugger.on_stopped = [&](const corvane::StopEvent&) { ++stops; };
  corvane::Breakpoint at_line_2;
  at_line_2.line = 2;
  debugger.set_breakpoints("held.js", {at_line_2});
  core_.set_debug_hook(&debugger);
  run(write_script("held.js", "Timer.start(1, 50);\nvar here = 1;\nprint(\"went on\\r\\n\");\n"));
  ASSERT_TRUE(wait_until([&] { return stops == 1; }, 3000));
  QTest::qWait(200);
  // The box lived on: the timer ran out on the main thread while the script was held.
  EXPECT_EQ(core_.script_timer_count(), 0);

  click(control::RUN);
  EXPECT_EQ(run_caption(), QStringLiteral("运行"));
  EXPECT_TRUE(wait_for_log("SCRIPT END")) << log().toStdString();
  EXPECT_FALSE(log().contains("went on"));
  EXPECT_TRUE(wait_until([&] { return core_.orphan_count() == 0; }, 3000));
  core_.set_debug_hook(nullptr);
}

}  // namespace
