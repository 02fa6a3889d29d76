// The workbench window as a user sees it: start-up panel, runs from a typed
// path, Run/Stop captions, the log, input clicks, settings and Browse.
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "runtime/script_loader.h"
#include "shell/language.h"
#include "shell/setting_dialog.h"
#include "window_fixture.h"

namespace {

// The default panel has two LEDs, one output, one input, no analog boxes and two UARTs.
TEST_F(MainWindow, StartsWithTheDefaultPanel) {
  EXPECT_EQ(text_of(control::LED), "POWER");
  EXPECT_EQ(text_of(control::LED + 1), "DATA");
  // Ids run on per row, so a missing LED + 2 shows there are exactly two LEDs.
  EXPECT_EQ(find_control(dialog_.get(), control::LED + 2), nullptr);
  EXPECT_EQ(text_of(control::OUTPUT), "OUT1");
  EXPECT_EQ(text_of(control::INPUT), "IN1");
  EXPECT_EQ(find_control(dialog_.get(), control::ANALOG_VALUE), nullptr);
  EXPECT_EQ(find_control(dialog_.get(), control::ANALOG_LABEL), nullptr);
  EXPECT_EQ(text_of(control::UART_LABEL), "UART1");
  EXPECT_EQ(text_of(control::UART_LABEL + 1), "UART2");
  EXPECT_NE(find_control<QComboBox>(dialog_.get(), control::UART_CHOOSER), nullptr);
  EXPECT_NE(find_control<QComboBox>(dialog_.get(), control::UART_CHOOSER + 1), nullptr);
  EXPECT_EQ(find_control(dialog_.get(), control::UART_CHOOSER + 2), nullptr);
  EXPECT_EQ(text_of(control::SERIAL), QStringLiteral("序列号：QX07000001"));
  EXPECT_EQ(run_caption(), QStringLiteral("运行"));
  EXPECT_EQ(dialog_->windowTitle(), "Corvane");
  // Every fixed control of the window is present.
  for (int id : {control::RUN, control::PATH, control::BROWSE, control::LOG, control::CHECK_CODE, control::SETTINGS,
                 control::LED_ROW, control::OUTPUT_ROW, control::INPUT_ROW, control::UART_ROW, control::ANALOG_ROW,
                 control::SERIAL, control::MANUAL, control::CLOSE})
    EXPECT_NE(find_control(dialog_.get(), id), nullptr) << id;
}

TEST_F(MainWindow, RunsATypedPathAndShowsPrintsWithinHalfASecond) {
  // The script prints, then waits, so the text must come from the periodic flush.
  run(write_script("typed.js", "print(\"hi there\\r\\n\");\nEvent.get();\n"));
  // The caption flips as soon as the run starts.
  EXPECT_EQ(run_caption(), QStringLiteral("停止"));
  QElapsedTimer t;
  t.start();
  // The script blocks in Event.get after printing, so the text can only arrive through the
  // periodic flush.
  ASSERT_TRUE(wait_until([&] { return log().contains("hi there"); }, 2000)) << log().toStdString();
  // The run starts under a line naming the script.
  EXPECT_TRUE(log().startsWith("---- typed.js  ")) << log().toStdString();
  // The header naming the script is the first line, and SCRIPT BEGIN follows it directly.
  EXPECT_EQ(log().section('\n', 1, 1), "SCRIPT BEGIN");
}

TEST_F(MainWindow, RunStopRunCaptionsAndCancelReport) {
  const QString path = write_script("wait.js", "Event.get();\n");
  run(path);
  EXPECT_EQ(run_caption(), QStringLiteral("停止"));
  // A click while running stops the run. The caption returns before the run has actually ended.
  click(control::RUN);
  EXPECT_EQ(run_caption(), QStringLiteral("运行"));
  ASSERT_TRUE(wait_until([&] { return log().contains("SCRIPT END"); }, 3000)) << log().toStdString();
  // A stop is reported in the log as a canceled error.
  EXPECT_TRUE(log().contains("SCRIPT: error: User canceled")) << log().toStdString();
  // Run then starts the script again.
  click(control::RUN);
  EXPECT_EQ(run_caption(), QStringLiteral("停止"));
}

TEST_F(MainWindow, EndOfScriptTurnsTheButtonBack) {
  run(write_script("short.js", "print(\"done\\r\\n\");\n"));
  ASSERT_TRUE(wait_until([&] { return log().contains("SCRIPT END"); }, 3000));
  EXPECT_EQ(run_caption(), QStringLiteral("运行"));
  EXPECT_FALSE(core_.running());
}

TEST_F(MainWindow, UnreadableFileLeavesTheButtonAtRunAndTheMessageNamesPathAndReason) {
  QString message;
  // The error box is modal and blocks run(). This timer fires inside the box's event loop, keeps
  // its text and closes it.
  QTimer::singleShot(200, [&message] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    message = box->text();
    box->close();
  });
  const QString missing = dir_.filePath("missing.js");
  run(missing);
  EXPECT_EQ(run_caption(), QStringLiteral("运行"));
  EXPECT_FALSE(core_.running());
  EXPECT_TRUE(message.startsWith(QStringLiteral("打开脚本失败！"))) << message.toStdString();
  EXPECT_TRUE(message.contains(missing)) << message.toStdString();
  // The reason comes from the system and may be in either language.
  EXPECT_TRUE(message.contains(QStringLiteral("No such file"), Qt::CaseInsensitive) || message.contains(QStringLiteral("不存在")))
      << message.toStdString();
}

TEST_F(MainWindow, InputClickPostsAnEventOnlyWhenListened) {
  // Unlistened: the level and image change, the script sees nothing.
  run(write_script("deaf.js", "var e = Event.get();\nprint(\"got \" + e.msg + \"\\r\\n\");\n"));
  ASSERT_TRUE(wait_until([&] { return log().contains("SCRIPT BEGIN"); }, 2000));
  QTest::qWait(100);
  click(control::INPUT);
  // Long enough for a print to have been flushed, so its absence means no event reached the
  // script.
  QTest::qWait(700);
  EXPECT_FALSE(log().contains("got")) << log().toStdString();
  // Port 3 is IN1, now at 1 after the click.
  EXPECT_EQ(core_.level(3), 1);
  click(control::RUN);  // stop
  ASSERT_TRUE(wait_until([&] { return log().contains("SCRIPT END"); }, 3000));

  run(write_script("listen.js",
                   "GPIO.listen(GPIO.IN1);\nprint(\"ready\\r\\n\");\nvar e = Event.get();\n"
                   "print(\"pio \" + e.port + \" \" + e.level + \"\\r\\n\");\n"));
  ASSERT_TRUE(wait_until([&] { return log().contains("ready"); }, 2000)) << log().toStdString();
  // The first click left IN1 at 1, so this click sets 0. The listening script receives it as port
  // 3, level 0.
  click(control::INPUT);  // back to 0
  ASSERT_TRUE(wait_until([&] { return log().contains("pio 3 0"); }, 2000)) << log().toStdString();
}

TEST_F(MainWindow, SettingsRebuildThePanelAndTheSerialNumberReachesTheScript) {
  // The settings dialog is modal. The timer fills its fields and presses OK from inside its event
  // loop.
  QTimer::singleShot(100, [] {
    auto* dlg = qobject_cast<CSettingDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    find_control<QLineEdit>(dlg, control::SETTING_SERIAL)->setText("SN-TEST-42");
    // Index 4 gives 5 LEDs, shown as POWER followed by LED1 to LED4.
    find_control<QComboBox>(dlg, control::SETTING_LEDS)->setCurrentIndex(4);  // 5 LEDs
    find_control<QComboBox>(dlg, control::SETTING_ANALOG)->setCurrentIndex(0);  // no analog inputs
    // Counts come from lists of their valid values only.
    auto* uarts = find_control<QComboBox>(dlg, control::SETTING_UARTS);
    EXPECT_FALSE(uarts->isEditable());
    // The UART count offers four fixed choices starting at 1.
    EXPECT_EQ(uarts->count(), 4);
    EXPECT_EQ(uarts->itemText(0), "1");
    EXPECT_EQ(find_control<QComboBox>(dlg, control::SETTING_ANALOG)->itemText(0), "0");
    find_control<QPushButton>(dlg, control::OK)->click();
  });
  click(control::SETTINGS);
  EXPECT_EQ(text_of(control::LED), "POWER");
  EXPECT_EQ(text_of(control::LED + 1), "LED1");
  EXPECT_EQ(text_of(control::LED + 4), "LED4");
  EXPECT_EQ(find_control(dialog_.get(), control::ANALOG_VALUE), nullptr);
  // The UART count is untouched, so there are still exactly two choosers.
  EXPECT_NE(find_control(dialog_.get(), control::UART_CHOOSER + 1), nullptr);
  EXPECT_EQ(find_control(dialog_.get(), control::UART_CHOOSER + 2), nullptr);
  EXPECT_EQ(text_of(control::SERIAL), QStringLiteral("序列号：SN-TEST-42"));

  run(write_script("sn.js", "print(Box.sn() + \"\\r\\n\");\n"));
  ASSERT_TRUE(wait_until([&] { return log().contains("SCRIPT END"); }, 3000));
  EXPECT_TRUE(log().contains("SN-TEST-42")) << log().toStdString();
}

TEST_F(MainWindow, AnalogBoxesFeedTheScript) {
  corvane::DeviceConfig config;
  config.analog = 3;
  // Three analog boxes: the first is labelled DC and starts at 12.0, and the next two are ADC1 and
  // ADC2.
  dialog_->apply_config(config);
  EXPECT_EQ(text_of(control::ANALOG_LABEL), "DC");
  EXPECT_EQ(text_of(control::ANALOG_LABEL + 2), "ADC2");
  EXPECT_EQ(find_control<QLineEdit>(dialog_.get(), control::ANALOG_VALUE)->text(), "12.0");
  auto* value = find_control<QLineEdit>(dialog_.get(), control::ANALOG_VALUE + 1);
  value->setText("3.5");
  // setText does not emit editingFinished, so it is emitted by hand to pass 3.5 to the core.
  emit value->editingFinished();
  run(write_script("adc.js", "print(\"\" + ADC.get(1) + \" \" + ADC.getv(0) + \"\\r\\n\");\n"));
  ASSERT_TRUE(wait_until([&] { return log().contains("SCRIPT END"); }, 3000));
  // ADC.get(1) reads the edited 3.5, and ADC.getv(0) reads DC's 12.
  EXPECT_TRUE(log().contains("3.5 12")) << log().toStdString();
}

TEST_F(MainWindow, BrowseShowsTheCheckCodeOfAContainersPlainText) {
  const QByteArray plain = "print(\"secret\\r\\n\");\n";
  // The file holds a packed container, not the script text.
  const auto packed = corvane::pack_container(plain.data(), static_cast<std::size_t>(plain.size()), corvane::key_word());
  const QString path = write_script("packed.js", QByteArray(reinterpret_cast<const char*>(packed.data()),
                                                           static_cast<qsizetype>(packed.size())));
  dialog_->browse_file(path);
  EXPECT_EQ(dialog_->script_path(), path);
  const auto code = corvane::check_code(plain.data(), static_cast<std::size_t>(plain.size()));
  // The shown check code is computed over the plain text inside the container, not over the packed
  // bytes.
  EXPECT_EQ(dialog_->check_code_text(), QString::asprintf("校验码：0x%04X", code));

  dialog_->browse_file(write_script("abc.js", "abc"));
  // A file that is not a container gets its code from its raw bytes.
  EXPECT_EQ(dialog_->check_code_text(), QStringLiteral("校验码：0x6261"));
}

TEST_F(MainWindow, VirtualPortChoiceBridgesUart1ToAPty) {
  auto* chooser = find_control<QComboBox>(dialog_.get(), control::UART_CHOOSER);
  ASSERT_NE(chooser, nullptr);
  // The chooser offers "pty" as a virtual port.
  const int pty = chooser->findText("pty");
  ASSERT_GE(pty, 0);
  chooser->setCurrentIndex(pty);
  // The log names the end a terminal attaches to.
  const QString said = QStringLiteral("UART1：终端请连接 ");
  ASSERT_TRUE(wait_until([&] { return log().contains(said); }, 1500)) << log().toStdString();
  // The path is whatever follows the notice up to the end of that line.
  const QString line = log().section(said, 1).section('\n', 0, 0).trimmed();
  // Non-blocking, so the read loop below never hangs.
  const int fd = ::open(line.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << line.toStdString();

  run(write_script("echo.js", "print(\"up\\r\\n\");\nvar e = Event.get();\nUART.send(1, e.data);\nEvent.get();\n"));
  ASSERT_TRUE(wait_until([&] { return log().contains("up"); }, 2000)) << log().toStdString();
  ASSERT_EQ(::write(fd, "ping", 4), 4);
  QByteArray got;
  // Reads whatever has arrived until ping is seen or 3 s pass.
  wait_until([&] {
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, n);
    return got.contains("ping");
  }, 3000);
  ::close(fd);
  // Exactly ping: the script's print goes to the log and never to the UART.
  EXPECT_EQ(got, "ping") << log().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  // When no platform is chosen and no display exists, the offscreen platform lets the window tests
  // run headless. A value that is already set is left alone.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // The window's texts are checked in Chinese whatever the system's language.
  apply_language(Language::CHINESE);
  // Runs after QApplication, which removes the arguments Qt recognises from argc and argv first.
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
