// The manual inside the workbench: every page of docs/manual is in the index,
// every link between pages lands on a page and heading that exist, F1 and the
// 手册 link open it, and search finds text on the rendered pages.
#include <QScreen>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "runtime/workbench_core.h"
#include "shell/control_id.h"
#include "shell/corvane_dlg.h"
#include "shell/language.h"
#include "shell/manual_window.h"

namespace {

// Renders the page's markdown into a QTextDocument and collects ManualBrowser::slug of each block
// whose headingLevel is above zero, in document order. These slugs are what the part after '#' in
// a link must match, and the scroll test relies on the order when it takes .last().
QStringList headings_of(const QString& page) {
  QTextDocument doc;
  doc.setMarkdown(ManualWindow::page_text(page));
  QStringList slugs;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    if (b.blockFormat().headingLevel() > 0) slugs << ManualBrowser::slug(b.text());
  return slugs;
}

// The file list comes from the :/manual resource, sorted by name, and must hold more than one page
// so the contents page has something to list. Each page other than index.md must appear in the
// index text as a markdown link target "(name.md)". A page_title equal to the file name itself is
// taken to mean no title was found.
TEST(Manual, EveryPageIsLinkedFromTheContentsAndHasATitle) {
  const QStringList files = QDir(":/manual").entryList({"*.md"}, QDir::Files, QDir::Name);
  ASSERT_GT(files.size(), 1);
  const QStringList pages = ManualWindow::pages();
  EXPECT_EQ(pages.first(), "index.md");
  const QString contents = ManualWindow::page_text("index.md");
  for (const QString& f : files) {
    if (f != "index.md") EXPECT_TRUE(contents.contains("(" + f + ")")) << f.toStdString() << " is not in the contents";
    EXPECT_NE(ManualWindow::page_title(f), f) << f.toStdString() << " has no title";
  }
}

TEST(Manual, EveryLinkBetweenPagesLandsOnAPageAndHeading) {
  // Captures the target of each markdown link "](target)" and stops at ')' or whitespace; for
  // example "[x](b.md#setup)" captures "b.md#setup".
  static const QRegularExpression link(QStringLiteral("\\]\\(([^)\\s]*)\\)"));
  int links = 0;
  // In both languages: a Chinese page links to the Chinese headings.
  for (Language language : {Language::ENGLISH, Language::CHINESE}) {
  // pages, page_text and headings_of are all read after the switch, so each link is checked
  // against the headings of a page in the same language.
  apply_language(language);
  for (const QString& page : ManualWindow::pages()) {
    for (auto it = link.globalMatch(ManualWindow::page_text(page)); it.hasNext();) {
      const QString target = it.next().captured(1);
      // Targets with a scheme lead outside the manual; they are skipped and not counted.
      if (target.contains(QLatin1String("://"))) continue;
      // An empty part before '#' (as in "#intro") means the current page. For "b.md#x", section 0
      // is "b.md" and section 1 is "x". For a bare "b.md" the fragment is empty, so only the page
      // is checked.
      const QString file = target.section('#', 0, 0).isEmpty() ? page : target.section('#', 0, 0);
      const QString fragment = target.section('#', 1);
      ++links;
      EXPECT_TRUE(ManualWindow::pages().contains(file)) << page.toStdString() << " -> " << target.toStdString();
      // The heading is checked only when the page exists, so a missing page gives one failure, not
      // two.
      if (!fragment.isEmpty() && ManualWindow::pages().contains(file))
        EXPECT_TRUE(headings_of(file).contains(fragment)) << page.toStdString() << " -> " << target.toStdString();
    }
  }
  }
  // Keeps the test from passing with nothing checked if the pattern stopped matching.
  EXPECT_GT(links, 0);
}

// The Chinese pages come from zh/, and a page not translated yet is the English one.
TEST(Manual, PagesComeInTheWindowsLanguageAndFallBackToEnglish) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("zh"));
  // Empty files are enough, because page_file only decides which path to use. a.md has a zh/ copy
  // and b.md does not.
  for (const char* name : {"a.md", "b.md", "zh/a.md"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString root = dir.path() + "/";
  // Chinese takes zh/a.md because it exists, b.md falls back to the root file, and English always
  // uses the root file.
  EXPECT_EQ(ManualWindow::page_file(root, "a.md", Language::CHINESE), root + "zh/a.md");
  EXPECT_EQ(ManualWindow::page_file(root, "b.md", Language::CHINESE), root + "b.md");
  EXPECT_EQ(ManualWindow::page_file(root, "a.md", Language::ENGLISH), root + "a.md");

  // The window follows a change of language at once.
  auto title_in = [](const QString& file) {
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    // Drops the first two characters of the first line, the "# " of a top heading, leaving the
    // title that the rendered first block should show.
    return QString::fromUtf8(f.readLine()).mid(2).trimmed();
  };
  apply_language(Language::CHINESE);
  ManualWindow w;
  auto* browser = w.findChild<QTextBrowser*>("manual_browser");
  // The expected title comes from whichever file page_file picks for index.md in Chinese, so the
  // check holds whether or not the index has been translated.
  EXPECT_EQ(browser->document()->firstBlock().text(), title_in(ManualWindow::page_file(":/manual/", "index.md", Language::CHINESE)));
  apply_language(Language::ENGLISH);
  QCoreApplication::processEvents();  // the language change is posted
  EXPECT_EQ(browser->document()->firstBlock().text(), title_in(":/manual/index.md"));
  EXPECT_EQ(w.windowTitle(), "Corvane manual");
  // Leaves the language as Chinese, as the other language tests in these files also do when they
  // end.
  apply_language(Language::CHINESE);
}

TEST(Manual, LinksOpenPagesInTheWindowAndFragmentsScroll) {
  ManualWindow w;
  w.show();
  auto* browser = w.findChild<QTextBrowser*>("manual_browser");
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(w.current_page(), "index.md");
  EXPECT_FALSE(browser->toPlainText().isEmpty());
  // The first page after index.md; the contents test makes sure there are at least two pages.
  const QString second = ManualWindow::pages().at(1);
  // Emitting the signal stands in for a user's click; the window itself must load the page.
  emit browser->anchorClicked(QUrl(second));
  EXPECT_EQ(w.current_page(), second);
  EXPECT_EQ(browser->document()->firstBlock().text(), ManualWindow::page_title(second));
  // The last heading of the longest page: the view scrolls to it.
  QString last = second;
  // The longest page by character count is chosen so that its last heading lies below the top of a
  // short view.
  for (const QString& p : ManualWindow::pages())
    if (ManualWindow::page_text(p).size() > ManualWindow::page_text(last).size()) last = p;
  // The 300-pixel height forces scrolling to reach the heading. The wait lets layout and scrolling
  // settle before the scroll bar is read.
  w.resize(600, 300);
  w.show_page(last + "#" + headings_of(last).last());
  QTest::qWait(50);
  EXPECT_GT(browser->verticalScrollBar()->value(), 0);
  // show_page entries join the browser's history, so one step back returns to the second page.
  browser->backward();
  EXPECT_EQ(w.current_page(), second);
}

TEST(Manual, SearchListsThePagesWithTheTextAndMarksIt) {
  ManualWindow w;
  auto* list = w.findChild<QListWidget*>("manual_index");
  auto* browser = w.findChild<QTextBrowser*>("manual_browser");
  // Text that appears on more than one page fills the list with enabled entries. The browser must
  // show the match selected, and on failure the message names the page being shown.
  w.search("invalid io port.");
  ASSERT_GT(list->count(), 1);
  EXPECT_TRUE(list->item(0)->flags() & Qt::ItemIsEnabled);
  EXPECT_EQ(browser->textCursor().selectedText(), "invalid io port.") << w.current_page().toStdString();
  w.search("no such text anywhere 42");
  // With no match, the list holds a single entry that cannot be clicked.
  ASSERT_EQ(list->count(), 1);
  EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsEnabled);
  w.search("");
  // An empty search restores the full index, with one entry per page.
  EXPECT_EQ(list->count(), ManualWindow::pages().size());
}

TEST(Manual, F1AndTheManualLinkOpenItInTheWorkbench) {
  corvane::WorkbenchCore core;
  CCorvaneDlg dialog(core);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // No ManualWindow exists until F1 is pressed; the dialog creates it on first use.
  EXPECT_EQ(dialog.findChild<ManualWindow*>(), nullptr);
  QTest::keyClick(&dialog, Qt::Key_F1);
  auto* w = dialog.findChild<ManualWindow*>();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  // The whole window, frame included, stays on the screen.
  EXPECT_TRUE(w->screen()->availableGeometry().contains(w->frameGeometry()));
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  // Escape only hides the window; the same pointer w is still used below.
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
  auto* link = find_control<QLabel>(&dialog, 1015);
  ASSERT_NE(link, nullptr);
  // The "manual" link shows the existing window again, and the count of 1 shows that no second
  // window was made.
  emit link->linkActivated("manual");
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(dialog.findChildren<ManualWindow*>().size(), 1);
}

}  // namespace
