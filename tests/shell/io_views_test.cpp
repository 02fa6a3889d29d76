// The views of the box's lines: a UART monitor that shows both directions
// and feeds the script, the socket table, the plotter's reading of printed
// pairs, and the timeline of the panel's ports.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QToolButton>

#include "runtime/run_stream.h"
#include "shell/io_monitor.h"
#include "shell/language.h"
#include "shell/plotter.h"
#include "shell/socket_view.h"
#include "shell/timeline.h"
#include "window_fixture.h"

namespace {

using corvane::RunObserver;

TEST_F(MainWindow, UartMonitorShowsBothWaysAndFeedsTheScript) {
  show_window();
  auto* monitor = control<IoMonitor>(control::UART_MONITOR);
  ASSERT_NE(monitor, nullptr);
  // Monitor ids follow each other per UART, so the next id belongs to UART2.
  EXPECT_NE(control<IoMonitor>(control::UART_MONITOR + 1), nullptr);  // the default box has two UARTs
  // The script sends hello, echoes the first data it receives back on UART1, then waits again, so
  // the run stays alive for the checks below.
  run(write_script("echo.js", "UART.send(1, \"hello\");\nvar e = Event.get();\nUART.send(1, e.data);\nEvent.get();\n"));
  auto shown = [&] { return monitor->view()->toPlainText(); };
  ASSERT_TRUE(wait_until([&] { return shown().contains("TX hello"); }, 3000)) << shown().toStdString();

  monitor->send_edit()->setText("ping");
  // Index 2 is LF. The hex view later shows the received ping ending in 0A because of this choice.
  monitor->line_ending()->setCurrentIndex(2);  // LF
  QTest::keyClick(monitor->send_edit(), Qt::Key_Return);
  // Return sends the line and empties the box.
  EXPECT_TRUE(monitor->send_edit()->text().isEmpty());
  // ping appears twice: once as the bytes the monitor fed to the script and once as the script's
  // echo.
  ASSERT_TRUE(wait_until([&] { return shown().count("ping") == 2; }, 3000)) << shown().toStdString();
  const QString text = shown();
  // Directions are named from the script's side. The monitor's input is shown as RX, and the echo
  // is shown as TX after it.
  EXPECT_LT(text.indexOf("RX ping"), text.lastIndexOf("TX ping")) << text.toStdString();

  // Switching to hex redraws lines already shown, not only new ones.
  monitor->set_hex(true);
  EXPECT_TRUE(shown().contains("TX 68 65 6C 6C 6F")) << shown().toStdString();
  EXPECT_TRUE(shown().contains("RX 70 69 6E 67 0A")) << shown().toStdString();

  // Up brings back what was sent; hex that is not hex is refused.
  QTest::keyClick(monitor->send_edit(), Qt::Key_Up);
  EXPECT_EQ(monitor->send_edit()->text(), "ping");
  monitor->send_hex()->setChecked(true);
  QByteArray bytes;
  monitor->send_edit()->setText("01 0g");
  // "0g" is not a hex pair, so the whole line is refused.
  EXPECT_FALSE(monitor->send_bytes(&bytes));
  monitor->send_edit()->setText("01 03 ff");
  ASSERT_TRUE(monitor->send_bytes(&bytes));
  // Space-separated pairs, in either case, become raw bytes.
  EXPECT_EQ(bytes, QByteArray("\x01\x03\xff", 3));

  // Paused, nothing new shows until the pause ends; clear empties it.
  monitor->set_paused(true);
  const QString before = shown();
  // This goes straight into the run stream, as if the script had sent on UART1.
  core_.run_stream().uart_out(1, "late", 4);
  // Two capture periods leave enough time for the line to show if the pause did not hold it back.
  QTest::qWait(2 * IoCapture::PERIOD_MS);
  EXPECT_EQ(shown(), before);
  monitor->set_paused(false);
  // Unpausing shows what was held, still in hex because hex view is on.
  EXPECT_TRUE(shown().contains("TX 6C 61 74 65"));
  monitor->clear();
  EXPECT_TRUE(shown().isEmpty());
}

TEST_F(MainWindow, SocketViewCountsEachSocketsBytes) {
  auto* view = control<SocketView>(control::SOCKET_VIEW);
  ASSERT_NE(view, nullptr);
  corvane::RunStream& stream = core_.run_stream();
  // Socket 2 connects, sends 4 bytes and receives 6. Socket 0 only sends.
  stream.net(2, RunObserver::NET_CONNECT, "10.0.0.7:502", 12);
  stream.net(2, RunObserver::NET_SEND, "abcd", 4);
  stream.net(2, RunObserver::NET_RECV_DATA, "xyz123", 6);
  stream.net(0, RunObserver::NET_SEND, "q", 1);  // the box's first socket is 0
  auto cell = [&](int row, int column) { return view->table()->item(row, column)->text(); };
  // The table updates on the window's own timing, so the test waits for the last event's count
  // before reading. Columns are state, peer, sent and received.
  ASSERT_TRUE(wait_until([&] { return cell(2, 3) == "6"; }, 2000));
  EXPECT_EQ(cell(2, 0), QStringLiteral("打开"));
  EXPECT_EQ(cell(2, 1), "10.0.0.7:502");
  EXPECT_EQ(cell(2, 2), "4");
  EXPECT_EQ(cell(0, 2), "1");
  // Row 1 shows zero although no event named socket 1, so rows run from socket 0 upward.
  EXPECT_EQ(cell(1, 2), "0");
  stream.net(2, RunObserver::NET_CLOSE, nullptr, 0);
  ASSERT_TRUE(wait_until([&] { return cell(2, 0) == QStringLiteral("关闭"); }, 2000));
  const QString traffic = view->monitor()->view()->toPlainText();
  // The traffic view prefixes each line with S and the socket number.
  EXPECT_TRUE(traffic.contains("S2 TX abcd")) << traffic.toStdString();
  EXPECT_TRUE(traffic.contains("S2 RX xyz123")) << traffic.toStdString();
}

TEST(Plotter, ReadsNameValuePairsFromPrintedLines) {
  Plotter plot;
  // Pairs apart by spaces, commas or tabs; a line may come in two pieces;
  // words with colons that are not numbers are no samples.
  plot.add_text("temp:21.5 hum:40\r\n");
  // This piece ends mid-line on "rate:". The error line has words with colons but no numbers.
  plot.add_text("temp:22,hum:41.5\tx_1:-3e2\r\nSCRIPT: error: boom\r\nrate:");
  // "7" completes rate:7. t:1x, 9:3, :4 and temp: add no series and no sample.
  plot.add_text("7\r\nt:1x 9:3 :4 temp:\r\n");
  // Series names come out sorted.
  EXPECT_EQ(plot.series_names(), (QStringList{"hum", "rate", "temp", "x_1"}));
  auto values = [&](const char* name) {
    std::vector<double> v;
    for (const Plotter::Point& p : plot.series(QString::fromLatin1(name))) v.push_back(p.value);
    return v;
  };
  EXPECT_EQ(values("temp"), (std::vector<double>{21.5, 22}));
  EXPECT_EQ(values("hum"), (std::vector<double>{40, 41.5}));
  EXPECT_EQ(values("x_1"), (std::vector<double>{-300}));
  EXPECT_EQ(values("rate"), (std::vector<double>{7}));

  QTemporaryDir dir;
  const QString path = dir.filePath("plot.csv");
  QString why;
  ASSERT_TRUE(plot.export_csv(path, &why)) << why.toStdString();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> rows = f.readAll().split('\n');
  EXPECT_EQ(rows.value(0), "seconds,series,value");
  // The six samples are two temp, two hum, one x_1 and one rate.
  EXPECT_EQ(rows.size(), 1 + 6 + 1);  // header, six samples, the last line end
  // Rows are grouped by series in name order, so hum's two samples fill rows 1 and 2 and rate
  // lands on row 3.
  EXPECT_TRUE(rows.value(3).endsWith(",rate,7")) << rows.value(3).toStdString();

  plot.set_paused(true);
  plot.add_text("temp:30\r\n");
  // While paused, new text adds no sample.
  EXPECT_EQ(values("temp").size(), 2u);
}

TEST_F(MainWindow, TimelineFollowsThePanelsPorts) {
  auto* timeline = control<Timeline>(control::TIMELINE);
  ASSERT_NE(timeline, nullptr);
  // The signals are in this order, so index 1 is DATA, 2 is OUT1 and 3 is IN1.
  ASSERT_EQ(timeline->signal_count(), 4);  // POWER, DATA, OUT1, IN1
  run(write_script("blink.js", "GPIO.set(GPIO.OUT1, 1);\nGPIO.set(GPIO.DATA, 1);\nGPIO.set(GPIO.OUT1, 0);\nEvent.get();\n"));
  // Each signal starts with a level-0 entry, so OUT1 going up and then down gives three changes.
  ASSERT_TRUE(wait_until([&] { return timeline->changes(2).size() >= 3; }, 3000));
  auto levels = [&](int signal) {
    std::vector<int> v;
    for (const Timeline::Change& c : timeline->changes(signal)) v.push_back(c.level);
    return v;
  };
  EXPECT_EQ(levels(2), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(levels(1), (std::vector<int>{0, 1}));
  click(control::INPUT);
  // The click on IN1 is recorded at once, while the script is still waiting.
  EXPECT_EQ(levels(3), (std::vector<int>{0, 1}));
}

TEST_F(MainWindow, UartMonitorsSendBoxSpeaksTheWindowsLanguage) {
  auto* monitor = control<IoMonitor>(control::UART_MONITOR);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->send_hex()->text(), QStringLiteral("十六进制"));
  apply_language(Language::ENGLISH);
  // The language change is delivered only after processing events, so the text is checked after
  // that.
  QCoreApplication::processEvents();  // the language change is posted
  EXPECT_EQ(monitor->send_hex()->text(), QStringLiteral("Hex"));
  apply_language(Language::CHINESE);
  // Chinese is restored so that later tests still find their texts.
  QCoreApplication::processEvents();
}

TEST(Timeline, PauseIsReadableOnTheDarkStrip) {
  Timeline timeline;
  timeline.resize(400, 150);
  timeline.set_signals({"OUT1"});
  auto* pause = timeline.findChild<QToolButton*>();
  ASSERT_NE(pause, nullptr);
  const QImage shot = timeline.grab().toImage();
  int light = 0;
  // Counts pixels in the button's area that are lighter than mid-lightness. More than 10 means its
  // text stands out from the dark strip.
  const QRect text = pause->geometry();
  for (int y = text.top(); y <= text.bottom(); ++y)
    for (int x = text.left(); x <= text.right(); ++x) light += QColor(shot.pixel(x, y)).lightness() > 128;
  EXPECT_GT(light, 10) << "the button's text is dark on the dark strip";
}

}  // namespace
