// The panel as the user works it: port choosers that start free and follow
// the script, analog boxes that take a value only when it is complete,
// momentary inputs, and settings that leave a panel alone when its shape
// does not change.
#include <QComboBox>
#include <QSettings>
#include <QSlider>
#include <QTemporaryFile>
#include <QToolButton>

#include "shell/port_chooser.h"
#include "window_fixture.h"

namespace {

class Panel : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    corvane::DeviceConfig config;
    config.analog = 2;
    config.uarts = 3;
    dialog_->apply_config(config);
  }
  PortChooser* chooser(int k) const { return control<PortChooser>(control::UART_CHOOSER + k); }
  QStringList ports() const {
    QStringList list;
    for (int k = 0; k < 3; ++k) list << chooser(k)->port();
    return list;
  }
};

TEST_F(Panel, UartChoosersStartAtNoneAndFollowTheScript) {
  for (int k = 0; k < 3; ++k) {
    ASSERT_NE(chooser(k), nullptr);
    EXPECT_EQ(chooser(k)->port(), QString()) << k;
    EXPECT_EQ(chooser(k)->itemData(0).toString(), QString());
    EXPECT_GE(chooser(k)->findText(QStringLiteral("pty")), 1);
  }
  EXPECT_EQ(core_.serial_choices(), (QStringList{"", "", ""}));

  // A typed path is taken as it is; the run remembers the choice for its script.
  chooser(1)->setEditText(QStringLiteral("/dev/corvane-none"));
  const QString a = write_script("a.js", "print(\"a\\r\\n\");\n");
  run(a);
  ASSERT_TRUE(wait_until([&] { return !core_.running(); }, 3000));
  EXPECT_EQ(core_.serial_choices(), (QStringList{"", "/dev/corvane-none", ""}));

  const QString b = write_script("b.js", "print(\"b\\r\\n\");\n");
  dialog_->set_script_path(b);
  chooser(1)->set_port(QString());
  QTest::qWait(CCorvaneDlg::LATE_CLICK_MS + 50);  // a click right after a run's end is taken for Stop
  run(b);
  ASSERT_TRUE(wait_until([&] { return !core_.running(); }, 3000));
  dialog_->set_script_path(a);
  EXPECT_EQ(ports(), (QStringList{"", "/dev/corvane-none", ""}));
  dialog_->set_script_path(b);
  EXPECT_EQ(ports(), (QStringList{"", "", ""}));
}

TEST_F(Panel, PortChoicesAreKeptBetweenSessions) {
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  QSettings store(file.fileName(), QSettings::IniFormat);
  dialog_->use_settings_store(&store);
  const QString a = write_script("a.js", "print(\"a\\r\\n\");\n");
  chooser(2)->setEditText(QStringLiteral("/dev/corvane-kept"));
  run(a);
  ASSERT_TRUE(wait_until([&] { return !core_.running(); }, 3000));
  store.sync();
  const WindowSettings again = WindowSettings::load(store);
  EXPECT_EQ(again.script_ports.value(QFileInfo(a).absoluteFilePath()), (QStringList{"", "", "/dev/corvane-kept"}));
}

TEST_F(Panel, SettingsWithTheSameCountsKeepThePanelAsTheUserSetIt) {
  chooser(0)->set_port(QStringLiteral("pty"));
  auto* value = control<QLineEdit>(control::ANALOG_VALUE + 1);
  value->setText(QStringLiteral("3.3"));
  emit value->editingFinished();
  click(control::INPUT);
  ASSERT_EQ(core_.level(core_.config().first_input()), 1);

  corvane::DeviceConfig same = core_.config();
  same.serial_number = QStringLiteral("QX07000042");
  dialog_->apply_config(same);
  EXPECT_EQ(chooser(0)->port(), QStringLiteral("pty"));
  EXPECT_EQ(control<QLineEdit>(control::ANALOG_VALUE + 1)->text(), QStringLiteral("3.3"));
  EXPECT_FLOAT_EQ(static_cast<float>(core_.analog_value(1)), 3.3f);
  EXPECT_EQ(core_.level(core_.config().first_input()), 1);
  EXPECT_EQ(core_.config().serial_number, QStringLiteral("QX07000042"));

  // New counts rebuild, and the UARTs that stay keep their ports.
  corvane::DeviceConfig more = same;
  more.uarts = 4;
  dialog_->apply_config(more);
  EXPECT_EQ(chooser(0)->port(), QStringLiteral("pty"));
  EXPECT_NE(chooser(3), nullptr);
}

// Other counts move the ports: the new panel starts low, as its images show it.
TEST_F(Panel, ANewPanelStartsLowWhereTheOldOneWasHigh) {
  click(control::INPUT);
  ASSERT_EQ(core_.level(core_.config().first_input()), 1);
  corvane::DeviceConfig more = core_.config();
  more.leds += 1;
  dialog_->apply_config(more);
  for (int port = 0; port < core_.config().gpio_count(); ++port)
    EXPECT_EQ(core_.level(port), 0) << core_.config().gpio_label(port);
}

TEST_F(Panel, AnalogBoxAppliesCompleteNumbersOnlyAndMarksText) {
  show_window();
  auto* value = control<QLineEdit>(control::ANALOG_VALUE + 1);
  value->setFocus();
  value->selectAll();
  QTest::keyClicks(value, "4.75");
  EXPECT_DOUBLE_EQ(core_.analog_value(1), 0.0);  // not 4 on the way
  control(control::PATH)->setFocus();  // leaving the box applies it
  EXPECT_FLOAT_EQ(static_cast<float>(core_.analog_value(1)), 4.75f);

  value->setFocus();
  value->selectAll();
  QTest::keyClicks(value, "abc");
  QTest::keyClick(value, Qt::Key_Return);
  EXPECT_FLOAT_EQ(static_cast<float>(core_.analog_value(1)), 4.75f);
  EXPECT_FALSE(value->styleSheet().isEmpty());
  EXPECT_FALSE(value->toolTip().isEmpty());
  value->selectAll();
  QTest::keyClicks(value, "1e1");
  QTest::keyClick(value, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(core_.analog_value(1), 10.0);
  EXPECT_TRUE(value->styleSheet().isEmpty());

  // The slider sets the box and the value at once.
  auto* slider = control<QSlider>(control::ANALOG_SLIDER + 1);
  slider->setSliderPosition(125);
  slider->triggerAction(QAbstractSlider::SliderMove);
  EXPECT_EQ(value->text(), QStringLiteral("12.5"));
  EXPECT_DOUBLE_EQ(core_.analog_value(1), 12.5);
}

TEST_F(Panel, MomentaryInputIsHighOnlyWhileHeld) {
  show_window();
  const int port = core_.config().first_input();
  auto* input = control<QToolButton>(control::INPUT);
  // Toggle mode: a click flips it and it stays.
  QTest::mouseClick(input, Qt::LeftButton);
  EXPECT_EQ(core_.level(port), 1);
  QTest::mouseClick(input, Qt::LeftButton);
  EXPECT_EQ(core_.level(port), 0);

  WindowSettings s = dialog_->settings();
  s.momentary_inputs = 1;
  dialog_->apply_settings(s);
  QTest::mousePress(input, Qt::LeftButton);
  EXPECT_EQ(core_.level(port), 1);
  QTest::mouseRelease(input, Qt::LeftButton);
  EXPECT_EQ(core_.level(port), 0);
}

}  // namespace
