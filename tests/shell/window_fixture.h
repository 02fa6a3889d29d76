// A workbench window on the offscreen platform, with helpers to write
// scripts, find controls by id and wait for the log.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "runtime/workbench_core.h"
#include "shell/control_id.h"
#include "shell/corvane_dlg.h"

// Calls done, then lets Qt process events for 20 ms, until done holds (true) or more than ms
// milliseconds have passed (false); a condition already true returns at once, even with ms of 0.
inline bool wait_until(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(20);
  }
  return true;
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    dialog_ = std::make_unique<CCorvaneDlg>(core_);
  }
  void TearDown() override {
    // The core is stopped and given up to 3 s for orphan_count to reach zero before the dialog
    // goes away; the wait's result is ignored, so teardown goes on after a timeout.
    core_.stop();
    wait_until([&] { return core_.orphan_count() == 0; }, 3000);
    dialog_.reset();
  }

  // Shows the window and makes it active, so shortcuts and focus work.
  void show_window() {
    dialog_->show();
    dialog_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  }
  QString write_script(const char* name, const QByteArray& text) {
    QString path = dir_.filePath(QString::fromLatin1(name));
    QFile f(path);
    // EXPECT rather than ASSERT: a failed open records a failure but the path is still returned.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }
  template <typename T = QWidget>
  T* control(int id) const { return find_control<T>(dialog_.get(), id); }
  // Reads the log control's whole text on each call, so polling through wait_for_log sees lines
  // appended since the last check.
  QString log() const { return control<QPlainTextEdit>(control::LOG)->toPlainText(); }
  QString run_caption() const { return control<QPushButton>(control::RUN)->text(); }
  void click(int id) { control<QAbstractButton>(id)->click(); }
  // Gives the text of a button, label or line edit; any other widget, and a null control, yields
  // an empty string.
  QString text_of(int id) const {
    QWidget* w = control(id);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return QString();
  }
  void run(const QString& path) {
    control<QLineEdit>(control::PATH)->setText(path);
    click(control::RUN);
  }
  bool wait_for_log(const char* text, int ms = 3000) {
    return wait_until([&] { return log().contains(QString::fromUtf8(text)); }, ms);
  }

  QTemporaryDir dir_;
  // Declared before dialog_, so the core is constructed before the dialog that takes it and
  // destroyed after it.
  corvane::WorkbenchCore core_;
  std::unique_ptr<CCorvaneDlg> dialog_;
};
