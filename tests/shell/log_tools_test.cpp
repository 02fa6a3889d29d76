// The log's tools: line cap, UTF-8 view, find, clear, save, and a click on a
// trace line that opens the script in the user's editor.
#include <QAction>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>

#include "shell/editor_command.h"
#include "shell/log_view.h"
#include "shell/utf8_view.h"
#include "window_fixture.h"

namespace {

TEST(Utf8View, DecodesValidPrintableRunsAndEncodesThemBackExactly) {
  // Each case pairs the log's escaped form with what the UTF-8 view shows.
  const struct {
    const char* escaped;
    const char* shown;  // UTF-8
  } cases[] = {
      {"\\E4\\BD\\A0\\E5\\A5\\BD world", "你好 world"},
      {"caf\\C3\\A9\\r", "café\\r"},
      {"\\F0\\9F\\98\\80", "😀"},
      {"\\FF\\FE", "\\FF\\FE"},                  // no UTF-8 at all
      {"\\E4\\BD", "\\E4\\BD"},                  // cut short
      {"\\C0\\80", "\\C0\\80"},                  // overlong
      {"\\ED\\A0\\80", "\\ED\\A0\\80"},          // a surrogate
      {"\\F4\\90\\80\\80", "\\F4\\90\\80\\80"},  // beyond U+10FFFF
      {"\\C2\\85", "\\C2\\85"},                  // a C1 control stays escaped
      {"\\E2\\80\\AEabc", "\\E2\\80\\AEabc"},    // a bidi override stays escaped
      {"\\E2\\80\\A8", "\\E2\\80\\A8"},          // line separator
      {"\\e4\\bd\\a0", "\\e4\\bd\\a0"},          // the log writes upper-case only
      {"a\\\\E4\\BD\\A0", "a\\你"},              // a printed backslash before an escape run
      {"\\C3\\A9\\C3", "é\\C3"},
  };
  // Both directions are checked. Whatever stays escaped must re-encode to the same escape, and
  // decoded characters must encode back to upper-case escapes, so switching the view on and off
  // never alters the text.
  for (const auto& c : cases) {
    const QString escaped = QString::fromUtf8(c.escaped);
    const QString shown = decode_utf8_escapes(escaped);
    EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.escaped;
    EXPECT_EQ(encode_utf8_escapes(shown), escaped) << c.escaped;
  }
}

TEST(EditorCommand, SplitsTheTemplateFirstSoNoFileNameAddsArguments) {
  const struct {
    const char* templ;
    const char* file;
    int line;
    QStringList expected;  // program, then arguments
  } cases[] = {
      {"code -g {file}:{line}", "/tmp/a.js", 7, {"code", "-g", "/tmp/a.js:7"}},
      {"gedit", "/tmp/a.js", 3, {"gedit", "/tmp/a.js"}},
      {"\"/opt/my editor/ed\" +{line} {file}", "/tmp/a b.js", 12, {"/opt/my editor/ed", "+12", "/tmp/a b.js"}},
      {"vim +{line} {file}", "/tmp/x; rm -rf ~ $(id) `id`.js", 1, {"vim", "+1", "/tmp/x; rm -rf ~ $(id) `id`.js"}},
      {"ed {file}", "/tmp/{line}.js", 5, {"ed", "/tmp/{line}.js"}},
  };
  // The template is split into words first, with double quotes grouping words. {file} and {line}
  // are filled in afterwards, so a file name with spaces, shell characters or even "{line}" stays
  // one untouched argument.
  for (const auto& c : cases) {
    const EditorCommand command = editor_command(QString::fromUtf8(c.templ), QString::fromUtf8(c.file), c.line);
    EXPECT_EQ(QStringList{command.program} + command.arguments, c.expected) << c.templ;
  }
  // An empty template and an all-blank template both yield no program.
  EXPECT_TRUE(editor_command(QString(), "/tmp/a.js", 1).program.isEmpty());
  EXPECT_TRUE(editor_command("   ", "/tmp/a.js", 1).program.isEmpty());
}

TEST_F(MainWindow, LogCapDropsTheOldestLines) {
  WindowSettings settings = dialog_->settings();
  // The default cap is 100000 lines.
  EXPECT_EQ(settings.log_lines, 100000);
  settings.log_lines = 1000;
  dialog_->apply_settings(settings);
  std::string text;
  for (int i = 1; i <= 2500; ++i) text += "line " + std::to_string(i) + "\r\n";
  // The text arrives in two appends, so the cap must hold across calls, not only within one.
  dialog_->append_log(text.substr(0, text.size() / 2));
  dialog_->append_log(text.substr(text.size() / 2));
  auto* log_view = control<QPlainTextEdit>(control::LOG);
  EXPECT_LE(log_view->document()->blockCount(), 1000);
  // With 2500 lines and a cap of 1000, the view keeps 999 or 1000 blocks.
  EXPECT_GE(log_view->document()->blockCount(), 999);
  EXPECT_TRUE(log().contains("line 2500\n"));
  EXPECT_FALSE(log().contains("line 1500\n"));
  EXPECT_TRUE(log().startsWith("line 15")) << log().left(20).toStdString();
}

TEST_F(MainWindow, Utf8ViewShowsCharactersAndLeavesTheLogItself) {
  // "\xFF" is not valid UTF-8, so it stays escaped in both views.
  run(write_script("hello.js", "print(\"\xE4\xBD\xA0\xE5\xA5\xBD \xFF\");\n"));
  ASSERT_TRUE(wait_for_log("SCRIPT END"));
  const QString escaped = log();
  // The log itself shows non-ASCII bytes as upper-case backslash escapes.
  ASSERT_TRUE(escaped.contains("\\E4\\BD\\A0\\E5\\A5\\BD ")) << escaped.toStdString();
  auto* view = control<LogView>(control::LOG);
  view->utf8_action()->trigger();
  // The toggle is kept in the window's settings.
  EXPECT_TRUE(dialog_->settings().utf8_view);
  EXPECT_TRUE(log().contains(QStringLiteral("你好 "))) << log().toStdString();
  // Text arriving while the view is on is shown as characters too.
  dialog_->append_log("\\C3\\A9t\\C3\\A9\r\n");
  // Text appended while the view is on is decoded as well, and its CRLF becomes a single line end.
  EXPECT_TRUE(log().endsWith(QStringLiteral("été\n")));
  view->utf8_action()->trigger();
  // Turning the view off gives back exactly the escaped text, including what arrived while it was
  // on.
  EXPECT_EQ(log(), escaped + "\\C3\\A9t\\C3\\A9\n");
}

TEST_F(MainWindow, FindClearAndSave) {
  dialog_->append_log("alpha\r\nneedle one\r\nbeta\r\nneedle two\r\n");
  auto* view = control<LogView>(control::LOG);
  show_window();
  // Ctrl+F shows the find bar and gives it focus.
  QTest::keyClick(dialog_.get(), Qt::Key_F, Qt::ControlModifier);
  auto* find_text = control<QLineEdit>(control::FIND_TEXT);
  ASSERT_TRUE(find_text->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), find_text);
  QTest::keyClicks(find_text, "needle");
  // Return jumps to the first match from the top.
  QTest::keyClick(find_text, Qt::Key_Return);
  EXPECT_EQ(view->textCursor().block().text(), "needle one");
  click(control::FIND_NEXT);
  EXPECT_EQ(view->textCursor().block().text(), "needle two");
  click(control::FIND_NEXT);  // wraps around
  EXPECT_EQ(view->textCursor().block().text(), "needle one");
  click(control::FIND_PREVIOUS);
  EXPECT_EQ(view->textCursor().block().text(), "needle two");
  // find_text returns false when nothing matches.
  EXPECT_FALSE(view->find_text("absent", false));
  QTest::keyClick(find_text, Qt::Key_Escape);
  EXPECT_FALSE(find_text->isVisible());
  // Escape hides only the find bar. The window stays open.
  EXPECT_TRUE(dialog_->isVisible());

  const QString saved = dir_.filePath("log.txt");
  QString why;
  ASSERT_TRUE(view->save_to(saved, &why)) << why.toStdString();
  QFile f(saved);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The saved file has LF line ends, as shown in the view, not the CRLF that was appended.
  EXPECT_EQ(f.readAll(), "alpha\nneedle one\nbeta\nneedle two\n");
  EXPECT_FALSE(view->save_to(dir_.filePath("no/such/dir/log.txt"), &why));
  // A path in a directory that does not exist fails, and the reason is put in why.
  EXPECT_FALSE(why.isEmpty());

  view->clear_action()->trigger();
  EXPECT_EQ(log(), QString());
}

TEST_F(MainWindow, ClickingATraceLineOpensTheScriptAtThatLineInTheEditor) {
  WindowSettings settings = dialog_->settings();
  // {file} and {line} are filled from the trace line that was clicked.
  settings.editor_command = "myeditor --goto {file}:{line}";
  dialog_->apply_settings(settings);
  std::vector<QStringList> started;
  // Replaces process start-up. It records the program and arguments and reports success, so no
  // real editor runs.
  dialog_->set_program_starter([&started](const EditorCommand& c, QString*) {
    started.push_back(QStringList{c.program} + c.arguments);
    return true;
  });
  const QString path = write_script("fails.js", "function f() {\n  die(\"boom\");\n}\nf();\n");
  run(path);
  ASSERT_TRUE(wait_for_log("SCRIPT END"));
  // Trace lines name the script by its base name, but the editor is given the full path.
  ASSERT_TRUE(log().contains("  at fails.js:2\n  at fails.js:4\n")) << log().toStdString();
  show_window();
  auto* view = control<LogView>(control::LOG);
  auto click_line = [&](const QString& prefix) {
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
      if (!b.text().startsWith(prefix)) continue;
      QTextCursor at(b);
      // The cursor moves five characters into the line, so the click falls inside the text past
      // the two-space indent.
      at.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 5);
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(at).center());
      return;
    }
    ADD_FAILURE() << "no line " << prefix.toStdString();
  };
  click_line("SCRIPT BEGIN");
  // A line without a script:line trace starts nothing.
  EXPECT_TRUE(started.empty());
  click_line("  at fails.js:4");
  // The error and its first trace line share one block in the view, so that block's text begins
  // with the error.
  click_line("SCRIPT: error: boom  at fails.js:2");  // the first trace line shares the error's line
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], (QStringList{"myeditor", "--goto", path + ":4"}));
  EXPECT_EQ(started[1], (QStringList{"myeditor", "--goto", path + ":2"}));
}

// The box names no file in a parse error: the window adds the trace line
// right after it, and that line opens the script like any other.
TEST_F(MainWindow, ParseErrorNamesTheScriptAndOpensIt) {
  WindowSettings settings = dialog_->settings();
  settings.editor_command = "myeditor {file}:{line}";
  dialog_->apply_settings(settings);
  QStringList started;
  dialog_->set_program_starter([&started](const EditorCommand& c, QString*) {
    started = c.arguments;
    return true;
  });
  const QString path = write_script("bad.js", "var a = 1;\nvar b = 2;\nvar = ;\n");
  run(path);
  ASSERT_TRUE(wait_for_log("SCRIPT END"));
  const QString text = log();
  // A parse error names only a line number. The window inserts a trace line for it after the error
  // and before SCRIPT END.
  const qsizetype error = text.indexOf("parse error at line 3"), trace = text.indexOf("\n  at bad.js:3\n");
  ASSERT_GE(error, 0) << text.toStdString();
  ASSERT_GT(trace, error) << text.toStdString();
  EXPECT_LT(trace, text.indexOf("SCRIPT END"));
  show_window();
  auto* view = control<LogView>(control::LOG);
  for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
    if (b.text() != "  at bad.js:3") continue;
    QTextCursor at(b);
    at.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 5);
    // The scan goes on after the match, but only the block equal to the trace line is clicked.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(at).center());
  }
  EXPECT_EQ(started, QStringList{path + ":3"});
}

// Timestamps before every line, the log appended to a file as it grows, and
// a log cleared at each run (the file keeps every run).
TEST_F(MainWindow, LogTimestampsFileAndClearOnRun) {
  WindowSettings settings = dialog_->settings();
  settings.timestamps = true;
  settings.clear_on_run = true;
  settings.log_file = dir_.filePath("all.log");
  dialog_->apply_settings(settings);
  const QString path = write_script("two.js", "print(\"one\");\n");
  for (int k = 0; k < 2; ++k) {
    // The first pass waits zero. The second waits past LATE_CLICK_MS so the click starts a run
    // instead of stopping one.
    QTest::qWait(k * (CCorvaneDlg::LATE_CLICK_MS + 50));  // a click right after a run's end is taken for Stop
    run(path);
    // Waits both for the run to end and for SCRIPT END to be shown, so the second run starts from
    // idle.
    ASSERT_TRUE(wait_until([&] { return !core_.running() && log().contains("SCRIPT END"); }, 3000));
  }
  // A line that comes in two pieces has one stamp.
  dialog_->append_log("tw");
  // The second piece completes the line begun by "tw", so the line gets only one stamp.
  dialog_->append_log("o\r\n");
  // Each stamp has the form [hh:mm:ss.mmm] followed by a space.
  static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] "));
  const QStringList lines = log().split('\n', Qt::SkipEmptyParts);
  for (const QString& line : lines) EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
  // clear_on_run removed the first run's header line from the view.
  EXPECT_EQ(log().count("---- two.js  "), 1) << log().toStdString();  // the first run was cleared
  EXPECT_TRUE(lines.last().endsWith("] two")) << lines.last().toStdString();
  QFile file(settings.log_file);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray written = file.readAll();
  // The file still holds both runs.
  EXPECT_EQ(written.count("one"), 2) << written.toStdString();
  // The file keeps CRLF as received, unlike the view.
  EXPECT_TRUE(written.endsWith("two\r\n"));
  EXPECT_EQ(written.count("---- two.js  "), 2);
}

// A batch bigger than a slice reaches the log in slices, whole and in order,
// and a notice still comes after it.
TEST_F(MainWindow, BigBatchesAreShownInSlicesInOrder) {
  std::string batch;
  // Five slices' worth of numbered lines.
  for (int k = 0; k < 5 * LogView::SLICE_LINES; ++k) batch += "line " + std::to_string(k) + "\r\n";
  auto* view = control<LogView>(control::LOG);
  dialog_->append_log(batch);
  // Right after the append not every line is in yet, because slicing returns to the event loop
  // between slices.
  EXPECT_LT(view->document()->blockCount(), 5 * LogView::SLICE_LINES);  // the window goes on meanwhile
  // The count exceeds the line total because the empty block after the final line end is counted
  // as well.
  ASSERT_TRUE(wait_until([&] { return view->document()->blockCount() > 5 * LogView::SLICE_LINES; }, 3000));
  dialog_->append_log("last\r\n");
  dialog_->show_notice("after");
  const QStringList lines = log().split('\n');
  // The total is the batch lines, then "last", then "after", then the empty piece after the final
  // newline.
  ASSERT_EQ(lines.size(), 5 * LogView::SLICE_LINES + 3);
  // Every 997th line is sampled to check that slices kept their order.
  for (int k = 0; k < 5 * LogView::SLICE_LINES; k += 997) EXPECT_EQ(lines[k], QStringLiteral("line %1").arg(k));
  EXPECT_EQ(lines[5 * LogView::SLICE_LINES], "last");
  // The notice sent after the batch comes after it and is not mixed into it.
  EXPECT_EQ(lines[5 * LogView::SLICE_LINES + 1], "after");
}

}  // namespace
