// The window as a place to work: the keyboard stays where the user put it,
// Escape and close never lose a run, Run/Stop does what the user meant, and
// settings never put the panel out of step with a running script.
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "engine/debug_hook.h"
#include "shell/language.h"
#include "shell/setting_dialog.h"
#include "window_fixture.h"

namespace {

// Prints "waiting" and then blocks in Event.get(), so the run stays alive until it is stopped.
// Tests wait for "waiting" to know that the script has really started.
constexpr char WAITING_SCRIPT[] = "print(\"waiting\\r\\n\");\nEvent.get();\n";

// Answers the next modal message box with `button` and records its text.
void answer_next_box(QMessageBox::StandardButton button, QString* text = nullptr, bool* asked = nullptr) {
  // A modal box blocks the line that opens it, so the answer is scheduled first, on a 100 ms timer
  // that fires inside the box's event loop. The lambda captures the pointers by value, so the
  // strings they point to must outlive the timer. If no message box is up when the timer fires, it
  // only reports that through asked.
  QTimer::singleShot(100, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (asked) *asked = box != nullptr;
    if (!box) return;
    if (text) *text = box->text();
    box->button(button)->click();
  });
}

TEST_F(MainWindow, FocusStaysInAValueBoxWhileTheLogFloods) {
  corvane::DeviceConfig config;
  config.analog = 1;
  dialog_->apply_config(config);
  show_window();
  auto* value = control<QLineEdit>(control::ANALOG_VALUE);
  value->setFocus();
  // Writes 3000 lines to flood the log, then blocks, so the log keeps receiving output while keys
  // are typed.
  run(write_script("flood.js", "for (var i = 0; i < 3000; i++) print(\"line \" + i + \"\\r\\n\");\nEvent.get();\n"));
  value->setFocus();  // the click on Run moved it
  value->selectAll();
  ASSERT_TRUE(wait_for_log("line 2999"));
  // 200 more lines are appended straight to the log after the flood, to check that appending never
  // steals focus from the value box.
  for (int i = 0; i < 200; ++i) dialog_->append_log("more\r\n");
  EXPECT_EQ(QApplication::focusWidget(), value);
  QTest::keyClicks(QApplication::focusWidget(), "7.5");
  EXPECT_EQ(value->text(), "7.5");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_DOUBLE_EQ(core_.analog_value(0), 7.5);
  // The log itself cannot be typed into.
  const QString before = log();
  // Typing into the log must leave its text unchanged; the log is read-only.
  QTest::keyClicks(control(control::LOG), "xyz");
  EXPECT_EQ(log(), before);
}

TEST_F(MainWindow, EscapeDuringARunKeepsTheWindowAndTheRun) {
  show_window();
  run(write_script("wait.js", WAITING_SCRIPT));
  ASSERT_TRUE(wait_for_log("waiting"));
  // Escape is sent to both the dialog and the path box; neither may close a window while a run is
  // going on.
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  QTest::keyClick(control(control::PATH), Qt::Key_Escape);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_TRUE(core_.running());
}

TEST_F(MainWindow, ClosingAsksFirstOnlyWhileAScriptRuns) {
  show_window();
  run(write_script("wait.js", WAITING_SCRIPT));
  ASSERT_TRUE(wait_for_log("waiting"));
  QString question;
  // click blocks until the timer answers the question with No, so the window and the run must both
  // still be there afterwards.
  answer_next_box(QMessageBox::No, &question);
  click(control::CLOSE);
  EXPECT_FALSE(question.isEmpty());
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_TRUE(core_.running());

  answer_next_box(QMessageBox::Yes);
  // close() goes through the same close event as the window manager's close; answering Yes stops
  // the run and hides the window.
  dialog_->close();  // as the window manager does
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_FALSE(core_.running());

  // Idle: no question.
  show_window();
  // asked starts as true and only becomes false if the timer finds no box. The 200 ms wait lets
  // the 100 ms timer fire after the window has closed.
  bool asked = true;
  answer_next_box(QMessageBox::Yes, nullptr, &asked);
  click(control::CLOSE);
  EXPECT_FALSE(dialog_->isVisible());
  QTest::qWait(200);
  EXPECT_FALSE(asked);
}

TEST_F(MainWindow, AClickJustAfterARunEndedByItselfStartsNothing) {
  run(write_script("short.js", "print(\"done\\r\\n\");\n"));
  // The test waits for both the end of the run and the caption changing back to Run, so the next
  // click lands just after a visible end.
  ASSERT_TRUE(wait_until([&] { return !core_.running() && run_caption() == QStringLiteral("运行"); }, 3000));
  click(control::RUN);  // aimed at Stop
  EXPECT_FALSE(core_.running());
  EXPECT_EQ(run_caption(), QStringLiteral("运行"));
  QTest::qWait(CCorvaneDlg::LATE_CLICK_MS + 100);
  click(control::RUN);
  // The short script may already have ended by the time this is checked, so two SCRIPT BEGIN lines
  // in the log also prove that the second click started a run.
  EXPECT_TRUE(core_.running() || log().count(QStringLiteral("SCRIPT BEGIN")) == 2);
}

TEST_F(MainWindow, F5RunsShiftF5StopsEnterInThePathBoxRuns) {
  show_window();
  control<QLineEdit>(control::PATH)->setText(write_script("wait.js", WAITING_SCRIPT));
  QTest::keyClick(dialog_.get(), Qt::Key_F5);
  EXPECT_TRUE(core_.running());
  EXPECT_EQ(run_caption(), QStringLiteral("停止"));
  QTest::keyClick(dialog_.get(), Qt::Key_F5, Qt::ShiftModifier);
  EXPECT_FALSE(core_.running());
  EXPECT_EQ(run_caption(), QStringLiteral("运行"));
  // Before running again, the test waits until the core reports no orphans left over from the
  // stopped run.
  ASSERT_TRUE(wait_until([&] { return core_.orphan_count() == 0; }, 3000));
  control(control::PATH)->setFocus();
  QTest::keyClick(control(control::PATH), Qt::Key_Return);
  EXPECT_TRUE(core_.running());
  // Return in the path box starts a run without closing the dialog.
  EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(MainWindow, SettingsDuringARunTakeEffectAtTheNextRun) {
  run(write_script("wait.js", WAITING_SCRIPT));
  ASSERT_TRUE(wait_for_log("waiting"));
  bool noted = false;
  // The settings dialog is modal, so the answers are scheduled before the click. A failed ASSERT
  // inside the lambda only returns from the lambda. Index 2 selects 3 LEDs.
  QTimer::singleShot(100, [&noted] {
    auto* dlg = qobject_cast<CSettingDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    // The SETTING_RUN_NOTE control is present only while a script runs, and noted records whether
    // it was shown.
    noted = find_control(dlg, control::SETTING_RUN_NOTE) != nullptr;
    find_control<QComboBox>(dlg, control::SETTING_LEDS)->setCurrentIndex(2);  // 3 LEDs
    find_control<QLineEdit>(dlg, control::SETTING_SERIAL)->setText("NEXT-RUN");
    find_control<QPushButton>(dlg, control::OK)->click();
  });
  click(control::SETTINGS);
  EXPECT_TRUE(noted);
  // The running script still has the panel it started with.
  EXPECT_EQ(text_of(control::LED + 1), "DATA");
  EXPECT_EQ(control(control::LED + 2), nullptr);
  EXPECT_EQ(core_.config().leds, 2);
  EXPECT_EQ(text_of(control::SERIAL), QStringLiteral("序列号：QX07000001"));
  click(control::RUN);  // stop
  EXPECT_EQ(text_of(control::LED + 1), "LED1");
  EXPECT_EQ(text_of(control::LED + 2), "LED2");
  EXPECT_EQ(core_.config().leds, 3);
  EXPECT_EQ(text_of(control::SERIAL), QStringLiteral("序列号：NEXT-RUN"));

  // Idle, the same dialog applies at once and says nothing about runs.
  QTimer::singleShot(100, [&noted] {
    auto* dlg = qobject_cast<CSettingDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    noted = find_control(dlg, control::SETTING_RUN_NOTE) != nullptr;
    // While idle, index 0 applies at once, leaving a single POWER LED.
    find_control<QComboBox>(dlg, control::SETTING_LEDS)->setCurrentIndex(0);
    find_control<QPushButton>(dlg, control::OK)->click();
  });
  click(control::SETTINGS);
  EXPECT_FALSE(noted);
  EXPECT_EQ(text_of(control::LED), "POWER");
  EXPECT_EQ(control(control::LED + 1), nullptr);
}

TEST_F(MainWindow, StatusBarShowsTheScriptAndHowItEnded) {
  run(write_script("fine.js", "print(\"ok\\r\\n\");\n"));
  ASSERT_TRUE(wait_until([&] { return !core_.running(); }, 3000));
  // The status result is checked only after SCRIPT END has reached the log.
  ASSERT_TRUE(wait_for_log("SCRIPT END"));
  EXPECT_EQ(text_of(control::STATUS_SCRIPT), "fine.js");
  EXPECT_EQ(text_of(control::STATUS_RESULT), QStringLiteral("结束：退出码 0"));
  EXPECT_TRUE(text_of(control::STATUS_ELAPSED).startsWith("0:0")) << text_of(control::STATUS_ELAPSED).toStdString();

  // The wait lets the next Run click count as a new run rather than as a late Stop.
  QTest::qWait(CCorvaneDlg::LATE_CLICK_MS);
  run(write_script("bad.js", "var x = 1;\ndie(\"boom\");\n"));
  ASSERT_TRUE(wait_until([&] { return log().count("SCRIPT END") == 2; }, 3000));
  EXPECT_EQ(text_of(control::STATUS_SCRIPT), "bad.js");
  // The script ends through die, and the status shows exit code 3 together with the name
  // TYPE_ERROR.
  EXPECT_EQ(text_of(control::STATUS_RESULT), QStringLiteral("结束：退出码 3（TYPE_ERROR）"));

  QTest::qWait(CCorvaneDlg::LATE_CLICK_MS);
  run(write_script("wait.js", WAITING_SCRIPT));
  // The result changes to the running text as soon as a run starts.
  EXPECT_EQ(text_of(control::STATUS_RESULT), QStringLiteral("运行中"));
}

TEST_F(MainWindow, RerunOnSaveRestartsTheScriptWhenItsFileChanges) {
  click(control::RERUN_ON_SAVE);
  ASSERT_TRUE(control<QCheckBox>(control::RERUN_ON_SAVE)->isChecked());
  const QString path = write_script("watched.js", "print(\"version one\\r\\n\");\nEvent.get();\n");
  run(path);
  ASSERT_TRUE(wait_for_log("version one"));
  // Leaves a gap between the start of the run and the rewrite of its file.
  QTest::qWait(100);
  write_script("watched.js", "print(\"version two\\r\\n\");\nEvent.get();\n");
  ASSERT_TRUE(wait_for_log("version two", 5000)) << log().toStdString();
  // "User canceled" shows that the first run was stopped, not left running beside the new one.
  EXPECT_TRUE(log().contains("User canceled"));  // the first run was stopped
  EXPECT_TRUE(core_.running());
  // The stopped run keeps its SCRIPT END, before the new run's SCRIPT BEGIN.
  const QString shown = log();
  // Exactly one SCRIPT END appears: the old run's, written before the new run's SCRIPT BEGIN. The
  // restarted run is still blocked in Event.get().
  EXPECT_EQ(shown.count("SCRIPT END"), 1) << shown.toStdString();
  EXPECT_LT(shown.indexOf("SCRIPT END"), shown.lastIndexOf("SCRIPT BEGIN")) << shown.toStdString();

  // Unchecked: saving changes nothing.
  click(control::RERUN_ON_SAVE);
  write_script("watched.js", "print(\"version three\\r\\n\");\nEvent.get();\n");
  // A full second with no "version three" shows that unchecking stops the watching.
  QTest::qWait(1000);
  EXPECT_FALSE(log().contains("version three"));
}

TEST_F(MainWindow, RecentScriptsDropAndTheCheckCodeFollowThePathBox) {
  const QString first = write_script("abc.js", "abc");
  run(first);
  ASSERT_TRUE(wait_until([&] { return !core_.running(); }, 3000));
  auto* chooser = control<QComboBox>(control::PATH_CHOOSER);
  ASSERT_GE(chooser->count(), 1);
  // The finished run puts its script at the head of the recent list, with the full path as the
  // item data.
  EXPECT_EQ(chooser->itemData(0).toString(), first);

  // Typing a path updates the check code; an unreadable one clears it.
  control<QLineEdit>(control::PATH)->setText(dir_.filePath("none.js"));
  // A path that cannot be read clears the check code. Choosing recent entry 0 puts the first
  // script's path back into the path box.
  EXPECT_EQ(dialog_->check_code_text(), QString());
  chooser->setCurrentIndex(0);
  EXPECT_EQ(dialog_->script_path(), first);
  EXPECT_EQ(dialog_->check_code_text(), QStringLiteral("校验码：0x6261"));

  // Dropping a .js file loads it; other files are refused.
  const QString dropped = write_script("dropped.js", "ab");
  // Sends a drag-enter event first and, like a real drag, sends the drop only if the window
  // accepted the enter. It returns whether the drop was sent.
  auto drop = [&](const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog_.get(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop_event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog_.get(), &drop_event);
    return true;
  };
  EXPECT_FALSE(drop(write_script("notes.txt", "x")));
  // A refused .txt file leaves the path box as it was.
  EXPECT_EQ(dialog_->script_path(), first);
  EXPECT_TRUE(drop(dropped));
  EXPECT_EQ(dialog_->script_path(), dropped);
  // The dropped file's check code text matches the one shown for abc.js.
  EXPECT_EQ(dialog_->check_code_text(), QStringLiteral("校验码：0x6261"));
}

// Qt posts the language change to every window.
void switch_language(Language language) {
  apply_language(language);
  // apply_language only posts LanguageChange events; sending them now lets the texts be checked at
  // once, with no event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

TEST_F(MainWindow, EnglishTextsAndBackToChinese) {
  switch_language(Language::ENGLISH);
  EXPECT_EQ(text_of(control::RUN), "Run");
  EXPECT_EQ(text_of(control::BROWSE), "Browse");
  EXPECT_EQ(text_of(control::SETTINGS), "Settings");
  EXPECT_EQ(text_of(control::CLOSE), "Close");
  EXPECT_EQ(text_of(control::LED_ROW), "LEDs");
  EXPECT_EQ(text_of(control::ANALOG_ROW), "Analog inputs");
  EXPECT_EQ(text_of(control::SERIAL), "Serial number: QX07000001");
  EXPECT_EQ(text_of(control::RERUN_ON_SAVE), "Rerun on save");
  // Qt's own texts speak English too.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");

  // A dialog built while English is the language starts with English texts. After it is destroyed,
  // set_view points the core at the fixture's dialog again.
  auto english = std::make_unique<CCorvaneDlg>(core_);
  EXPECT_EQ(find_control<QPushButton>(english.get(), control::RUN)->text(), "Run");
  english.reset();
  core_.set_view(dialog_.get());

  switch_language(Language::CHINESE);
  EXPECT_EQ(text_of(control::RUN), QStringLiteral("运行"));
  EXPECT_EQ(text_of(control::LED_ROW), QStringLiteral("指示灯"));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("是(&Y)"));
}

// The window's least size fits a 1366x768 screen shown at 1.5 times (910x512
// logical pixels) with a title bar and border, whatever the panel holds; its
// first size keeps the frame on the screen.
TEST_F(MainWindow, FitsASmallOrScaledScreenFrameIncluded) {
  // The panel is filled with the largest counts used in these tests. The minimum size must leave
  // 12 pixels of width for the border and 40 pixels of height for the title bar and frame inside
  // 910x512.
  corvane::DeviceConfig full;
  full.leds = 5;
  full.outputs = 4;
  full.inputs = 4;
  full.analog = 5;
  full.uarts = 4;
  dialog_->apply_config(full);
  const QSize least = dialog_->minimumSizeHint();
  EXPECT_LE(least.width(), 910 - 12) << least.width();
  EXPECT_LE(least.height(), 512 - 40) << least.height();
  // A freshly shown dialog's first size must keep its whole frame inside the screen's available
  // area.
  auto fresh = std::make_unique<CCorvaneDlg>(core_);
  fresh->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fresh.get()));
  EXPECT_TRUE(fresh->screen()->availableGeometry().contains(fresh->frameGeometry()));
  fresh.reset();
  core_.set_view(dialog_.get());
}

TEST_F(MainWindow, CtrlShiftF5RestartsTheRun) {
  show_window();
  run(write_script("wait.js", WAITING_SCRIPT));
  ASSERT_TRUE(wait_for_log("waiting"));
  QTest::keyClick(dialog_.get(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
  // Ctrl+Shift+F5 restarts the run: a second "waiting" appears and a run is still going on.
  EXPECT_TRUE(wait_until([&] { return log().count("waiting") == 2; }, 3000)) << log().toStdString();
  EXPECT_TRUE(core_.running());
}

TEST(Language, SystemEnglishChoosesEnglishAndEverythingElseChinese) {
  const struct {
    Language chosen;
    const char* system;
    Language shown;
  } cases[] = {
      {Language::AUTOMATIC, "en_US", Language::ENGLISH}, {Language::AUTOMATIC, "en_GB", Language::ENGLISH},
      {Language::AUTOMATIC, "zh_CN", Language::CHINESE}, {Language::AUTOMATIC, "de_DE", Language::CHINESE},
      {Language::AUTOMATIC, "C", Language::CHINESE},     {Language::CHINESE, "en_US", Language::CHINESE},
      {Language::ENGLISH, "C", Language::ENGLISH},
  };
  // With AUTOMATIC, English locales give English and every other locale, "C" included, gives
  // Chinese. An explicit choice wins over the system locale.
  for (const auto& c : cases)
    EXPECT_EQ(effective_language(c.chosen, QLocale(QString::fromLatin1(c.system))), c.shown) << c.system;
}

}  // namespace

// A virtual run in the window: an hour of timer passes at once and the
// status bar shows the box time it reached.
TEST_F(MainWindow, AVirtualRunJumpsAnHourAndTheStatusBarShowsBoxTime) {
  WindowSettings settings = dialog_->settings();
  // With virtual_speed 0, the run is virtual.
  settings.virtual_speed = 0;
  dialog_->apply_settings(settings);
  show_window();
  // The script starts a 3600000 ms (one hour) timer, throws away events until TIMER_OUT, prints
  // the box clock and then blocks. A real run would take an hour to get this far.
  run(write_script("hour.js", "Timer.start(1, 3600000);\nwhile (Event.get().msg != Event.TIMER_OUT) {}\n"
                              "print(Box.getTime().format('at %0h:%0m'));\nEvent.get();\n"));
  ASSERT_TRUE(wait_for_log("at 01:00")) << log().toStdString();
  // The status bar shows the box's own clock at one hour past its start, not the real time that
  // has passed.
  EXPECT_TRUE(wait_until([&] { return text_of(control::STATUS_ELAPSED).contains("2025-01-01 01:00:"); }, 2000))
      << text_of(control::STATUS_ELAPSED).toStdString();
  click(control::RUN);  // Stop
  // The script is stopped and the test waits for SCRIPT END so that the run does not outlive the
  // test.
  ASSERT_TRUE(wait_for_log("SCRIPT END"));
}

// A virtual run cannot fast-forward a real peer: with an editor's debugger
// attached or a UART bridged to a pty it does not start, and says why.
TEST_F(MainWindow, AVirtualRunWithARealPeerAttachedDoesNotStart) {
  WindowSettings settings = dialog_->settings();
  settings.virtual_speed = 0;
  dialog_->apply_settings(settings);
  show_window();
  const QString script = write_script("wait.js", "Event.get();\n");
  // A hook that does nothing is enough: setting any debug hook counts as an attached editor
  // debugger, and a virtual run refuses to start with one.
  struct EditorHook : corvane::DebugHook {
    void on_instruction(corvane::Engine*, std::uint32_t) override {}
  } editor;
  core_.set_debug_hook(&editor);
  run(script);
  EXPECT_TRUE(wait_for_log("编辑器的调试器已附加，真实的对端无法快进；运行没有开始")) << log().toStdString();
  EXPECT_FALSE(core_.running());
  // Clearing the hook keeps the runs below from being refused for the debugger.
  core_.set_debug_hook(nullptr);

  auto* chooser = find_control<QComboBox>(dialog_.get(), control::UART_CHOOSER);
  ASSERT_NE(chooser, nullptr);
  // A UART bridged to a pty is also a real peer; the log names the /dev/ path and no run starts.
  chooser->setCurrentIndex(chooser->findText("pty"));
  run(script);
  EXPECT_TRUE(wait_for_log("UART1 连接着 /dev/")) << log().toStdString();
  EXPECT_FALSE(core_.running());

  // With the UART chooser set back to none, nothing real is attached any more and the virtual run
  // starts.
  chooser->setCurrentIndex(chooser->findText("无"));
  run(script);
  EXPECT_TRUE(core_.running());
}
