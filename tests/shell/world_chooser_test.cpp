// The World chooser: the run reaches the chosen world's devices, the UART
// under a device takes no host port, a faulty world file is named with its
// line and not run, and the world keeps the run's clock.
#include <QComboBox>

#include "shell/port_chooser.h"
#include "shell/world_chooser.h"
#include "window_fixture.h"

namespace {

// A device that answers "AT\r" with "OK\r\n" 20 ms later.
constexpr const char* MODEM_WORLD =
    "devices:\n"
    "  - uart: 1\n"
    "    name: modem\n"
    "    responder:\n"
    "      - {expect: \"AT\\r\", reply: \"OK\\r\\n\", delay: 20ms}\n";

// Asks every 10 s and says whether the answer came before a 500 ms timeout.
constexpr const char* ASKER =
    "UART.open(1, 9600);\n"
    "function ask() { UART.send(1, 'AT\\r'); Timer.start(1, 10000); Timer.start(2, 500); }\n"
    "ask();\n"
    "while (true) {\n"
    "  var ev = Event.get();\n"
    "  if (ev.msg == Event.UART_RECV) { Timer.stop(2); print('answer in time'); }\n"
    "  else if (ev.msg == Event.TIMER_OUT && ev.id == 2) print('answer late');\n"
    "  else if (ev.msg == Event.TIMER_OUT && ev.id == 1) ask();\n"
    "}\n";

class WorldChoice : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    corvane::DeviceConfig config;
    config.uarts = 2;
    dialog_->apply_config(config);
  }
  PortChooser* chooser(int k) const { return control<PortChooser>(control::UART_CHOOSER + k); }
  int count(const char* text) const { return log().count(QString::fromUtf8(text)); }
};

TEST_F(WorldChoice, TheRunReachesTheWorldsDeviceAndItsUartTakesNoHostPort) {
  const QString world = write_script("modem.yaml", MODEM_WORLD);
  const QString script = write_script("ask.js", ASKER);
  dialog_->set_script_path(script);
  chooser(0)->set_port(QStringLiteral("/dev/corvane-none"));
  dialog_->set_world_path(world);

  EXPECT_EQ(chooser(0)->currentText(), QStringLiteral("modem (responder)"));
  EXPECT_FALSE(chooser(0)->isEnabled());
  EXPECT_TRUE(chooser(1)->isEnabled());
  EXPECT_EQ(core_.serial_choices().value(0), QString());

  run(script);
  ASSERT_TRUE(wait_for_log("answer in time", 3000)) << log().toStdString();
  EXPECT_FALSE(log().contains(QStringLiteral("corvane-none")));
  click(control::RUN);
  ASSERT_TRUE(wait_until([&] { return !core_.running(); }, 3000));

  // No world: the UART has the user's port back. The script's world is
  // remembered and comes back with the script.
  dialog_->set_script_path(write_script("other.js", "print('x');\n"));
  dialog_->set_world_path(QString());
  EXPECT_TRUE(chooser(0)->isEnabled());
  EXPECT_EQ(chooser(0)->port(), QStringLiteral("/dev/corvane-none"));
  dialog_->set_script_path(script);
  EXPECT_EQ(dialog_->world_path(), world);
  EXPECT_EQ(chooser(0)->currentText(), QStringLiteral("modem (responder)"));
}

TEST_F(WorldChoice, AFaultyWorldIsNamedWithItsLineAndNotRun) {
  const QString world = write_script("bad.yaml", "devices:\n  - uart: 1\n    toaster: {}\n");
  const QString script = write_script("hello.js", "print('hello');\n");
  dialog_->set_world_path(world);
  EXPECT_TRUE(log().contains(world + QStringLiteral(":3"))) << log().toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("  at ") + world + QStringLiteral(":3")));
  run(script);
  QTest::qWait(300);
  EXPECT_FALSE(core_.running());
  EXPECT_FALSE(log().contains(QStringLiteral("hello"))) << log().toStdString();
}

// The device answers on the box's clock: on virtual time its 20 ms come
// before the 500 ms timeout although the clock jumps 10 s at a time.
TEST_F(WorldChoice, AVirtualRunPutsTheWorldOnTheVirtualClock) {
  WindowSettings fast = dialog_->settings();
  fast.virtual_speed = 0;
  dialog_->apply_settings(fast);
  dialog_->set_world_path(write_script("modem.yaml", MODEM_WORLD));
  run(write_script("ask.js", ASKER));
  ASSERT_TRUE(wait_until([&] { return count("answer in time") >= 20 || count("answer late") > 0; }, 5000));
  EXPECT_EQ(count("answer late"), 0) << log().toStdString();
}

// A world that reaches the real network cannot be fast-forwarded: it runs on the real clock.
TEST_F(WorldChoice, ARealNetworkWorldKeepsTheRealClock) {
  WindowSettings fast = dialog_->settings();
  fast.virtual_speed = 0;
  dialog_->apply_settings(fast);
  dialog_->set_world_path(write_script("open.yaml", "network: real\n"));
  run(write_script("tick.js", "Timer.start(1, 60000);\nEvent.get();\nprint('a minute');\n"));
  ASSERT_TRUE(wait_for_log("SCRIPT BEGIN"));
  QTest::qWait(500);
  EXPECT_FALSE(log().contains(QStringLiteral("a minute")));
  EXPECT_TRUE(log().contains(QStringLiteral("open.yaml")));
}

}  // namespace
