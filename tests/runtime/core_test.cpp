// The workbench core driving real script threads: event records and their
// payloads, Stop, run isolation (records, timers, late ends), the panel, the
// modules' argument errors, and the clock-dependent modules on an injected
// host clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <string>
#include <vector>

#include "runtime/box_clock.h"
#include "runtime/device_event.h"
#include "runtime/script_host.h"
#include "runtime/script_thread.h"
#include "runtime/workbench_core.h"
#include "runtime/workbench_view.h"

namespace corvane {
namespace {

// Collects what the core shows so tests can compare exact strings: panel changes as
// "LED<k>=<level>", "OUT<k>=<level>" or "IN<k>=<level>" in the order shown, the log text
// concatenated, and counters of run starts and ends that tests snapshot before a run and then wait
// to see rise.
struct RecordingView : WorkbenchView {
  std::string log;
  std::vector<std::string> panel;
  int began = 0;
  int ended = 0;
  // k is the panel index the core passes, not the script's GPIO number: GPIO.OUT1 (2) shows as
  // OUT0, GPIO.DATA (1) as LED1 and GPIO.POWER (0) as LED0.
  void show_led(int k, int level) override { panel.push_back("LED" + std::to_string(k) + "=" + std::to_string(level)); }
  void show_output(int k, int level) override { panel.push_back("OUT" + std::to_string(k) + "=" + std::to_string(level)); }
  void show_input(int k, int level) override { panel.push_back("IN" + std::to_string(k) + "=" + std::to_string(level)); }
  void append_log(std::string_view text) override { log += text; }
  void run_began() override { ++began; }
  void run_ended(int) override { ++ended; }
};

// Each test gets a fresh core whose host clock is the member host_now, read through the lambda on
// every call, so a test moves time by changing that member (BoxClockSetAndRead adds 61 seconds)
// instead of waiting.
class CoreTest : public ::testing::Test {
 protected:
  // Declared before core, so it already holds its value when core is constructed; the timer tests
  // compute their expected delays from this 10:15:30 moment.
  std::uint32_t host_now = to_seconds(2024, 6, 1, 10, 15, 30);
  WorkbenchCore core{[this] { return host_now; }};
  RecordingView view;

  // The view is attached before any run so that the first run's begin, end and log are all
  // recorded.
  void SetUp() override {
    core.set_view(&view);
    core.set_serial_number("QX07000001");
  }
  // Stops any run still going and pumps events until no orphaned thread is left, so a stopped
  // thread's end notice is handled before the fixture is destroyed.
  void TearDown() override {
    core.stop(1000);
    wait_until([&] { return core.orphan_count() == 0; });
  }

  // Pumps the Qt event loop in 10 ms slices, since the tests expect the view's counters and log to
  // change only as events are processed, until done holds or ms milliseconds pass; done is checked
  // once more at the end, so a condition that turns true at the deadline still counts.
  bool wait_until(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }
  // Clears the log so each run's log stands alone, and only asserts that the core accepted the
  // script; it does not wait for the run to begin. A failing ASSERT here returns from this helper,
  // not from the calling test.
  void start(const std::string& script) {
    view.log.clear();
    ASSERT_EQ(core.run_text(QByteArray::fromStdString(script), "t.js"), WorkbenchCore::STARTED);
  }
  // Runs a script to its end and returns its log.
  std::string run(const std::string& script) {
    // Snapshot taken before starting, so a run that ends before the wait begins is still seen as a
    // rise in view.ended.
    int ended = view.ended;
    start(script);
    EXPECT_TRUE(wait_until([&] { return view.ended > ended; })) << "the run did not end";
    return view.log;
  }
  // Builds the whole log of a run that fails at once: failed("invalid delay.") gives "SCRIPT
  // BEGIN\r\nSCRIPT: error: invalid delay.  at t.js:1\r\n\r\nSCRIPT END\r\n", with two spaces
  // before "at" and an empty line after the error.
  static std::string failed(const std::string& message, int line = 1) {
    return "SCRIPT BEGIN\r\nSCRIPT: error: " + message + "  at t.js:" + std::to_string(line) + "\r\n\r\nSCRIPT END\r\n";
  }
};

// The script prepends each key, so names print in reverse for-in order before the colon; each
// expected line traces one posted record: "ABC" gives length 3 and first byte 65, NET_READY prints
// no id, and the NET_TIME record's byte 1 becomes result true.
TEST_F(CoreTest, EventGetReturnsEveryRecordTypeWithItsPayload) {
  int begun = view.began;
  start(
      "for (var n = 0; n < 10; n = n + 1) {\n"
      "  var e = Event.get();\n"
      "  var names = '';\n"
      "  for (var k in e) names = k + ' ' + names;\n"
      "  var s = names + ':';\n"
      "  if (e.msg == Event.UART_RECV) s = s + ' ' + e.port + ' ' + e.data.length + ' ' + e.data[0];\n"
      "  if (e.msg == Event.TIMER_OUT) s = s + ' ' + e.id;\n"
      "  if (e.msg == Event.NET_EVENT) s = s + ' ' + e.event;\n"
      "  if (e.msg == Event.NET_EVENT && e.event != 1) s = s + ' ' + e.id;\n"
      "  if (e.msg == Event.NET_EVENT && e.event == 7) s = s + ' ' + e.data.length;\n"
      "  if (e.msg == Event.NET_EVENT && e.event == 8 && e.result === true) s = s + ' true';\n"
      "  if (e.msg == Event.PIO_CHANGE) s = s + ' ' + e.port + ' ' + e.level;\n"
      "  if (e.msg == Event.SMS_RECV) s = s + ' ' + e.phone + ' ' + e.data;\n"
      "  print(s);\n"
      "}\n");
  ASSERT_TRUE(wait_until([&] { return view.began > begun; }));
  post_device_event(make_uart_recv(2, "\x41\x42\x43", 3));
  post_device_event(make_timer_out(65535));
  post_device_event(make_net_event(NET_READY, 0));
  post_device_event(make_net_event(NET_CONN_OK, 3));
  // 300 bytes exceed the 256 one record holds, so the script sees data.length 256.
  std::string payload(300, 'x');
  post_device_event(make_net_event(NET_RECV, 1, payload.data(), payload.size()));
  const std::uint8_t yes = 1;
  post_device_event(make_net_event(NET_TIME, 0, &yes, 1));
  post_device_event(make_pio_change(3, 1));
  post_device_event(make_sms_recv("13800000000", "hello", 5));
  post_device_event(make_event_cancel());
  ASSERT_TRUE(wait_until([&] { return !core.running(); }));
  EXPECT_EQ(view.log,
            "SCRIPT BEGIN\r\n"
            "msg port data : 2 3 65 \r\n"
            "msg id : 65535 \r\n"
            "msg event : 1 \r\n"
            "msg event id : 2 3 \r\n"
            "msg event id data : 7 1 256 \r\n"
            "msg event id result : 8 0 true \r\n"
            "msg port level : 3 1 \r\n"
            "msg phone data : 13800000000 hello \r\n"
            "SCRIPT: error: User canceled  at t.js:2\r\n\r\n"
            "SCRIPT END\r\n");
}

TEST_F(CoreTest, StopWhileWaitingEndsWithUserCanceled) {
  start("print('waiting');\nEvent.get();\nprint('never');\n");
  ASSERT_TRUE(wait_until([&] { return view.log.find("waiting") != std::string::npos; }));
  // Stop reports the run as not running as soon as it returns, but the end of the log still has to
  // arrive through the event loop, hence the wait that follows.
  core.stop();
  EXPECT_FALSE(core.running());
  ASSERT_TRUE(wait_until([&] { return view.log.find("SCRIPT END") != std::string::npos; }));
  EXPECT_EQ(view.log, "SCRIPT BEGIN\r\nwaiting \r\nSCRIPT: error: User canceled  at t.js:2\r\n\r\nSCRIPT END\r\n");
  EXPECT_TRUE(wait_until([&] { return core.orphan_count() == 0; }));
}

TEST_F(CoreTest, StopEndsAnEndlessLoop) {
  start("print('spin');\nwhile (true) {}");
  ASSERT_TRUE(wait_until([&] { return view.log.find("spin") != std::string::npos; }));
  core.stop(1000);
  // The thread has ended within Stop's wait; only its end notice is pending.
  ASSERT_TRUE(wait_until([&] { return core.orphan_count() == 0; }, 200));
  EXPECT_EQ(view.log, "SCRIPT BEGIN\r\nspin \r\nSCRIPT: error: User canceled  at t.js:2\r\n\r\nSCRIPT END\r\n");
}

TEST_F(CoreTest, StopIsNotHeldUpByAScriptWaitingForThePanel) {
  // Each GPIO.set waits until this thread has shown it; Stop must not wait
  // for a thread that waits for Stop's own thread.
  start("print('drive');\nwhile (true) { GPIO.set(1, 1); GPIO.set(1, 0); }\n");
  // More than 20 panel entries means the loop has made several passes, so Stop arrives while the
  // script is driving the panel.
  ASSERT_TRUE(wait_until([&] { return view.panel.size() > 20; }));
  EXPECT_TRUE(core.stop(10000));
  ASSERT_TRUE(wait_until([&] { return core.orphan_count() == 0; }));
  EXPECT_NE(view.log.find("drive \r\nSCRIPT: error: User canceled  at t.js:2\r\n\r\nSCRIPT END\r\n"), std::string::npos)
      << view.log;
}

// stop(0) leaves the spinning thread as an orphan; its later end must not count as the second
// run's end: orphans drop to 0 while the second run still runs, view.ended is unchanged and no
// SCRIPT END appears.
TEST_F(CoreTest, LateEndOfAStoppedRunLeavesTheNextRunAlone) {
  start("while (true) {}\n");
  ASSERT_TRUE(wait_until([&] { return view.began == 1; }));
  core.stop(0);  // forget the thread at once: its end arrives later
  int ended = view.ended;
  start("var e = Event.get();\nprint('second got', e.msg, e.id);\n");
  ASSERT_TRUE(wait_until([&] { return core.orphan_count() == 0; }));
  EXPECT_TRUE(core.running());
  EXPECT_EQ(view.ended, ended);
  EXPECT_EQ(view.log.find("SCRIPT END"), std::string::npos);
  // The second run ends only on its own record: the timer arrives as msg 1 with id 5.
  post_device_event(make_timer_out(5));
  ASSERT_TRUE(wait_until([&] { return !core.running(); }));
  EXPECT_NE(view.log.find("second got 1 5 \r\nSCRIPT END\r\n"), std::string::npos);
}

// The first run takes the first PIO record and ends while the second stays queued; the next run
// must print only its own timer 8, not that leftover change.
TEST_F(CoreTest, RecordsOfAnEndedRunNeverReachTheNext) {
  int begun = view.began;
  start("Event.get();\n");
  ASSERT_TRUE(wait_until([&] { return view.began > begun; }));
  auto first_port = WorkbenchCore::instance_port();
  post_device_event(make_pio_change(3, 1));
  post_device_event(make_pio_change(3, 0));  // still queued when the run ends
  ASSERT_TRUE(wait_until([&] { return !core.running(); }));
  // A producer that kept the old run's port cannot reach the next run either.
  std::string log = run(
      "Timer.start(8, 300);\n"
      "var e = Event.get();\n"
      "print(e.msg, e.id);\n");
  (void)log;
  EXPECT_EQ(view.log, "SCRIPT BEGIN\r\n1 8 \r\nSCRIPT END\r\n");
  first_port->post(make_pio_change(3, 1));  // freed, not delivered
}

// Both timers are gone as soon as the run ends; the second run waits 400 ms for its own timer, so
// a surviving timer 7 from the first run would have reached it first.
TEST_F(CoreTest, ScriptTimersDieWithTheirRun) {
  EXPECT_EQ(run("Timer.start(7, 200);\nTimer.start(9, 5000);\n"), "SCRIPT BEGIN\r\nSCRIPT END\r\n");
  EXPECT_EQ(core.script_timer_count(), 0);
  // Timer 7 of the ended run would have fired after 200 ms.
  EXPECT_EQ(run("Timer.start(8, 400);\nvar e = Event.get();\nprint(e.id);\n"), "SCRIPT BEGIN\r\n8 \r\nSCRIPT END\r\n");
}

// 65537 mod 65536 gives id 1; timer 2 is stopped before its 50 ms pass, so the only record is
// timer 1 after 100 ms.
TEST_F(CoreTest, TimerStartRestartsAndStopKills) {
  EXPECT_EQ(run("Timer.start(65537, 100);\n"  // id taken modulo 65536
                "Timer.start(2, 50);\n"
                "Timer.stop(2);\n"
                "var e = Event.get();\n"
                "print(e.id);\n"),
            "SCRIPT BEGIN\r\n1 \r\nSCRIPT END\r\n");
}

// Intervals are in milliseconds from 10:15:30: minute 15 second 40 is 10 s ahead, 15:20 has passed
// this hour so it is 3590 s, and the exact current moment is not after now, so it waits a full day
// with an hour (timer 6) or a full hour without (timer 7).
TEST_F(CoreTest, TimerFormsRunToTheNextMomentOfTheBoxClock) {
  // The box clock stands at 10:15:30.
  int begun = view.began;
  start(
      "Timer.start(4, 15, 40);\n"
      "Timer.start(5, 15, 20);\n"
      "Timer.start(6, 10, 15, 30);\n"
      "Timer.start(7, 15, 30);\n"
      "Event.get();\n");
  // Waits for all four timers, as they start one statement at a time.
  ASSERT_TRUE(wait_until([&] { return view.began > begun && core.script_timer_count() == 4; }));
  EXPECT_EQ(core.script_timer_interval(4), 10000);
  EXPECT_EQ(core.script_timer_interval(5), 3590000);
  EXPECT_EQ(core.script_timer_interval(6), 86400000);
  EXPECT_EQ(core.script_timer_interval(7), 3600000);
}

// In a virtual run a timer is a call on the box's clock, not a QTimer: the
// count and intervals report those (paced at 10x, so the run can be watched).
TEST_F(CoreTest, VirtualTimersAreCountedLikeRealOnes) {
  // A virtual run's box time starts at 00:00:00, so timer 4 (minute 15, second 40) is 940 s away,
  // reported as 940000 ms; reported intervals stay the script's milliseconds at speed 10, as timer
  // 5's 10000 shows.
  core.set_virtual_time(true);
  core.set_virtual_speed(10);
  int begun = view.began;
  start(
      "Timer.start(4, 15, 40);\n"  // box time starts at 00:00:00
      "Timer.start(5, 10000);\n"
      "Timer.start(6, 9000);\n"
      "Timer.stop(6);\n"
      "print('set');\n"
      "while (Event.get().msg != Event.TIMER_OUT) {}\n"
      "print('fired');\n"
      "Event.get();\n");
  // Not the count alone: it is 2 for a moment before timer 6 starts, too.
  ASSERT_TRUE(wait_until([&] { return view.began > begun && view.log.find("set") != std::string::npos; }));
  EXPECT_EQ(core.script_timer_count(), 2);
  EXPECT_EQ(core.script_timer_interval(4), 940000);
  EXPECT_EQ(core.script_timer_interval(5), 10000);
  // A stopped timer reports interval -1.
  EXPECT_EQ(core.script_timer_interval(6), -1);
  // Timer 5 fell due: only 4 still runs.
  ASSERT_TRUE(wait_until([&] { return view.log.find("fired") != std::string::npos; }));
  // After timer 5 fires it is no longer counted; Stop then removes timer 4 as well.
  EXPECT_EQ(core.script_timer_count(), 1);
  EXPECT_EQ(core.script_timer_interval(5), -1);
  core.stop(1000);
  EXPECT_EQ(core.script_timer_count(), 0);
}

// setTime prints 0 and 2024-02-29 reads as week 4; getTime(0) shows timestamp 0 as 08:00:00, eight
// hours (28800 s) ahead, the same offset Date.now() has over Date.create().timestamp. getTime with
// six numbers formats a given moment and leaves the clock at its set time, as the next run shows.
TEST_F(CoreTest, BoxClockSetAndRead) {
  std::string log = run(
      "print(Box.setTime(2024, 2, 29, 12, 0, 0));\n"
      "var t = Box.getTime();\n"
      "print(t.year, t.month, t.day, t.hour, t.minute, t.second, t.week);\n"
      "var z = Box.getTime(0);\n"
      "print(z.format('%Y-%0M-%0D %0h:%0m:%0s'), z.timestamp, z.week);\n"
      "var f = Box.getTime(2024, 3, 5, 7, 8, 9);\n"
      "print(f.format('%Y-%0M-%0D %0h:%0m:%0s'));\n"
      "print(Date.now() == Date.create().timestamp + 28800);\n");
  EXPECT_EQ(log,
            "SCRIPT BEGIN\r\n0 \r\n2024 2 29 12 0 0 4 \r\n1970-01-01 08:00:00 0 4 \r\n2024-03-05 07:08:09 \r\n"
            "true \r\nSCRIPT END\r\n");
  // The clock runs on with the host and survives the run.
  host_now += 61;
  EXPECT_EQ(run("var t = Date.create();\nprint(t.hour, t.minute, t.second);\n"),
            "SCRIPT BEGIN\r\n12 1 1 \r\nSCRIPT END\r\n");
}

// After '2b' stores 258 at position 0, a read there without a format, or with an unknown one,
// gives 1; 'db' holds -1.5 at position 8, and the next run reads both values back unchanged.
TEST_F(CoreTest, RegisterAreaSurvivesRuns) {
  EXPECT_EQ(run("print(Reg.size(), Reg.seti(258, 0, '2b'), Reg.geti(0, '2b'), Reg.geti(0));\n"
                "Reg.seti(-1.5, 8, 'db');\n"),
            "SCRIPT BEGIN\r\n64 true 258 1 \r\nSCRIPT END\r\n");
  EXPECT_EQ(run("print(Reg.geti(0, '2b'), Reg.geti(8, 'db'), Reg.geti(0, 'nonsense'));\n"),
            "SCRIPT BEGIN\r\n258 -1.5 1 \r\nSCRIPT END\r\n");
}

TEST_F(CoreTest, GpioDrivesThePanelAndRunsStartWithLedsOff) {
  EXPECT_EQ(run("GPIO.set(GPIO.OUT1, 1);\nGPIO.set(GPIO.OUT1, 1);\nGPIO.set(GPIO.DATA, 2);\n"
                "print(GPIO.get(GPIO.DATA), GPIO.get(GPIO.OUT1));\n"
                "GPIO.set(GPIO.DATA, 256);\nprint(GPIO.get(GPIO.DATA));\nGPIO.set(GPIO.POWER, 1);\n"),
            "SCRIPT BEGIN\r\n2 1 \r\n0 \r\nSCRIPT END\r\n");
  // Setting the same level again shows nothing; 256 is stored as 0.
  EXPECT_EQ(view.panel, (std::vector<std::string>{"OUT0=1", "LED1=2", "LED1=0", "LED0=1"}));
  view.panel.clear();
  core.toggle_input(0);  // inputs keep their level across runs
  EXPECT_EQ(run("print(GPIO.get(0), GPIO.get(GPIO.OUT1), GPIO.get(GPIO.IN1));\n"),
            "SCRIPT BEGIN\r\n0 0 1 \r\nSCRIPT END\r\n");
  // The new run's start turns off only what the last run left on (LED0 and OUT0; LED1 was already
  // 0), while the toggled input keeps its level, so GPIO.IN1 reads 1.
  EXPECT_EQ(view.panel, (std::vector<std::string>{"IN0=1", "LED0=0", "OUT0=0"}));
}

// With two inputs GPIO.IN1 is 3 and IN2 is 4; toggling IN2 changes its level without a record, two
// toggles of IN1 give levels 1 then 0, and listen without a period records 100.
TEST_F(CoreTest, InputTogglesPostOnlyWhenListened) {
  DeviceConfig cfg;
  cfg.inputs = 2;
  core.rebuild_panel(cfg);
  int begun = view.began;
  start("GPIO.listen(GPIO.IN1);\nprint('ready');\n"
        "var a = Event.get();\nvar b = Event.get();\n"
        "print(a.port, a.level, b.port, b.level, GPIO.get(GPIO.IN2));\n");
  ASSERT_TRUE(wait_until([&] { return view.began > begun && view.log.find("ready") != std::string::npos; }));
  core.toggle_input(1);  // IN2, not listened: level changes, no event
  core.toggle_input(0);
  core.toggle_input(0);
  ASSERT_TRUE(wait_until([&] { return !core.running(); }));
  EXPECT_EQ(view.log, "SCRIPT BEGIN\r\nready \r\n3 1 3 0 1 \r\nSCRIPT END\r\n");
  EXPECT_EQ(core.listen_period(3), 100);
}

// Analog text is parsed into a float, so "3.3" makes ADC.get(1) close to but not equal to 3.3, and
// "abc" reads 0. With three channels channel 0 reads 12, while on the fixture's own panel
// ADC.getv(0) fails with invalid io port.
TEST_F(CoreTest, AdcValuesFromThePanel) {
  DeviceConfig cfg;
  cfg.analog = 3;
  core.rebuild_panel(cfg);
  core.set_analog_text(1, "3.3");
  core.set_analog_text(2, "abc");
  EXPECT_EQ(run("print(ADC.DC, ADC.ADC1, ADC.ADC2, ADC.getv(0), ADC.get(2), ADC.geti(1) == ADC.get(1));\n"
                "print(ADC.get(1) == 3.3, ADC.get(1) > 3.29 && ADC.get(1) < 3.31);\n"),
            "SCRIPT BEGIN\r\n0 1 2 12 0 true \r\nfalse true \r\nSCRIPT END\r\n");
  EXPECT_EQ(core.analog_value(1), static_cast<double>(3.3f));
}

TEST_F(CoreTest, ModuleArgumentErrors) {
  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"GPIO.set(GPIO.IN1, 1);", "not a out port."},
      {"GPIO.listen(GPIO.OUT1);", "not a in port."},
      {"GPIO.listen(GPIO.IN1, 0);", "invalid period."},
      {"GPIO.get(4);", "invalid io port."},
      {"GPIO.set(-1, 0);", "invalid io port."},
      {"GPIO.set();", "missing argument port"},
      {"GPIO.set(1);", "missing argument level"},
      {"GPIO.get('1');", "port should be a number, string given"},
      {"ADC.getv(0);", "invalid io port."},
      {"Timer.start(1, 0);", "invalid delay."},
      {"Timer.start(2, 60, 0);", "invalid minute."},
      {"Timer.start(2, 0, 60);", "invalid second."},
      {"Timer.start(2, -1, 0);", "invalid minute."},
      {"Timer.start(2, 24, 0, 0);", "invalid hour."},
      {"Timer.start(2, -1, 0, 0);", "invalid hour."},
      {"Timer.start(2, 1, 60, 0);", "invalid minute."},
      {"Timer.start(3);", "missing argument param 2"},
      {"Timer.start(3, 1, 'x');", "param 3 should be a number, string given"},
      {"Timer.stop();", "missing argument id"},
      {"Box.standby(0);", "invalid second."},
      {"Box.standby(1, 60);", "invalid second."},
      {"Box.standby(24, 0, 0);", "invalid hour."},
      {"Box.standby();", "missing argument param 1"},
      {"SMS.send('1234567890123456789012345678901', 'x');", "invalid sms number."},
      {"SMS.send(1, 'x');", "phone should be a string, number given"},
      {"SMS.send('1');", "missing argument data"},
      {"Reg.seti(1, 63, '2l');", "invalid pos(63 of 64)."},
      {"Reg.geti(-1);", "invalid pos(-1 of 64)."},
      {"Reg.geti(0, 5);", "argument 2 should be a string."},
      {"Reg.seti(1, 0, 5);", "argument 3 should be a string."},
      {"Reg.seti('a');", "value should be a number, string given"},
      {"Date.create(0).format();", "missing argument src"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.script), failed(c.message)) << c.script;
}

TEST_F(CoreTest, LargeConfigurationNumbering) {
  DeviceConfig cfg;
  cfg.leds = 5;
  cfg.outputs = 4;
  cfg.inputs = 4;
  cfg.analog = 5;
  core.rebuild_panel(cfg);
  EXPECT_EQ(run("print(GPIO.POWER, GPIO.DATA, GPIO.LED1, GPIO.LED4, GPIO.OUT1, GPIO.OUT4, GPIO.IN1, GPIO.IN4);\n"
                "print(GPIO.get(12), ADC.ADC4, ADC.get(4));\n"
                "GPIO.get(13);\n"),
            "SCRIPT BEGIN\r\n0 1 1 4 5 8 9 12 \r\n0 4 0 \r\nSCRIPT: error: invalid io port.  at t.js:3\r\n\r\n"
            "SCRIPT END\r\n");
}

}  // namespace
}  // namespace corvane
