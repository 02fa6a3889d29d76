/*
 * Shows the Markdown manual pages compiled into the resources, with an index list, a
 * case-insensitive text search and links between pages. Pages are named by file name such as
 * "uart.md". page_file picks the copy under zh/ when the shown language is Chinese and that copy
 * exists, and page_text, page_title, the browser's loadResource and the search cache all go
 * through it, so every view follows the language. ManualBrowser loads each page through
 * loadResource, then anchors its headings by slug and shades its code blocks. The list's "query"
 * property holds the last search and is shared by search, repeated Enter and on_item's first-match
 * highlighting.
 */
#include "shell/manual_window.h"

#include "shell/language.h"
#include "shell/screen_fit.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

const QString ROOT = QStringLiteral(":/manual/");
const QString CONTENTS = QStringLiteral("index.md");

// Splits an optional fragment off a page name: "uart.md#uart-send" gives qrc:/manual/uart.md with
// fragment "uart-send", and a name without '#' gives no fragment.
QUrl page_url(const QString& page) {
  const qsizetype hash = page.indexOf(QLatin1Char('#'));
  QUrl url(QStringLiteral("qrc") + ROOT + (hash < 0 ? page : page.left(hash)));
  if (hash >= 0) url.setFragment(page.mid(hash + 1));
  return url;
}

// The rendered text of a page, for searching what the reader sees rather
// than the Markdown marks around it.
const QString& plain_text(const QString& page) {
  // Keyed by the language-specific file path and kept for the life of the process, so after a
  // language switch the other file is rendered once rather than the old text being reused.
  static QHash<QString, QString> cache;  // by file: a page has one per language
  const QString file = ManualWindow::page_file(ROOT, page, shown_language());
  auto it = cache.find(file);
  if (it == cache.end()) {
    QTextDocument doc;
    doc.setMarkdown(ManualWindow::page_text(page));
    it = cache.insert(file, doc.toPlainText());
  }
  return *it;
}

}  // namespace

// ---- browser ------------------------------------------------------------------

QString ManualBrowser::slug(const QString& heading) {
  // Example: "Event.get records" lowers to "event.get records"; each run of characters outside
  // a–z, 0–9 and U+0080–U+FFFF (so non-Latin headings keep their letters) becomes one "-", giving
  // "event-get-records", and leading or trailing dashes are then stripped.
  QString s = heading.toLower();
  static const QRegularExpression runs(QStringLiteral("[^a-z0-9\\x{80}-\\x{ffff}]+"));
  s.replace(runs, QStringLiteral("-"));
  while (s.startsWith(QLatin1Char('-'))) s.remove(0, 1);
  while (s.endsWith(QLatin1Char('-'))) s.chop(1);
  return s;
}

void ManualBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
  QTextBrowser::doSetSource(name, type);
  // The Markdown reader names no headings; name them so fragments resolve.
  // Code is shaded, and a log block in its own colour, so an example and the
  // log it prints read as two things.
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    if (b.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage)) {
      const bool log = b.blockFormat().stringProperty(QTextFormat::BlockCodeLanguage) == QLatin1String("log");
      QTextBlockFormat code;
      code.setBackground(log ? QColor(0xe8, 0xf3, 0xe8) : QColor(0xf0, 0xf0, 0xf0));
      QTextCursor(b).mergeBlockFormat(code);
      continue;
    }
    if (b.blockFormat().headingLevel() == 0 || b.text().isEmpty()) continue;
    QTextCursor c(b);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setAnchor(true);
    f.setAnchorNames({slug(b.text())});
    c.mergeCharFormat(f);
  }
  // The formats merged above mark the document modified; this clears the flag again.
  document()->setModified(false);
  // The heading anchors exist only after the walk above, so the fragment is scrolled to here.
  if (name.hasFragment()) scrollToAnchor(name.fragment());
}

QVariant ManualBrowser::loadResource(int type, const QUrl& name) {
  const QString path = name.path();
  // Serves only qrc .md pages under /manual/: "/manual/uart.md" minus its 8-character prefix is
  // "uart.md", read through page_text in the shown language. Anything else, such as an image, goes
  // to the base loader.
  if (name.scheme() == QLatin1String("qrc") && path.startsWith(QLatin1String("/manual/")) && path.endsWith(QLatin1String(".md")))
    return ManualWindow::page_text(path.mid(8));
  return QTextBrowser::loadResource(type, name);
}

// ---- pages --------------------------------------------------------------------

QString ManualWindow::page_file(const QString& root, const QString& page, Language language) {
  // Example: "uart.md" in Chinese gives ":/manual/zh/uart.md" when that file exists, else
  // ":/manual/uart.md"; every other language gets the root file.
  if (language == Language::CHINESE) {
    const QString translated = root + QStringLiteral("zh/") + page;
    if (QFile::exists(translated)) return translated;
  }
  return root + page;
}

QString ManualWindow::page_text(const QString& page) {
  QFile f(page_file(ROOT, page, shown_language()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

QString ManualWindow::page_title(const QString& page) {
  // Matches the first line made of a single '#', spaces and text; "## Setup" fails because its
  // second character is not a space. Without a match the file name is the title.
  static const QRegularExpression heading(QStringLiteral("^# +(.+)$"), QRegularExpression::MultilineOption);
  const auto m = heading.match(page_text(page));
  return m.hasMatch() ? m.captured(1).trimmed() : page;
}

QStringList ManualWindow::pages() {
  QStringList order{CONTENTS};
  // A link target is a lowercase name ending in .md followed by ')' or '#', as in "](uart.md)" or
  // "](uart.md#send)". A page linked twice is listed once, and a link to a missing file is
  // skipped.
  static const QRegularExpression link(QStringLiteral("\\]\\(([a-z0-9_-]+\\.md)[)#]"));
  for (auto it = link.globalMatch(page_text(CONTENTS)); it.hasNext();) {
    const QString p = it.next().captured(1);
    if (!order.contains(p) && QFile::exists(ROOT + p)) order.append(p);
  }
  // Pages the contents forgot still belong in the index.
  for (const QString& p : QDir(ROOT).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
    if (!order.contains(p)) order.append(p);
  return order;
}

// ---- window -------------------------------------------------------------------

ManualWindow::ManualWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("manual_window"));
  fit_to_screen(this, QSize(980, 680));

  search_edit_ = new QLineEdit(this);
  search_edit_->setObjectName(QStringLiteral("manual_search"));
  search_edit_->setClearButtonEnabled(true);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("manual_index"));
  browser_ = new ManualBrowser(this);
  browser_->setObjectName(QStringLiteral("manual_browser"));
  // The browser does not follow clicked links itself; they reach on_link through anchorClicked,
  // which filters them.
  browser_->setOpenLinks(false);

  back_ = new QPushButton(this);
  contents_ = new QPushButton(this);
  QPushButton* back = back_;
  QPushButton* contents = contents_;
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
  back->setEnabled(false);
  connect(contents, &QPushButton::clicked, this, [this] {
    // Clearing the field emits textChanged with empty text, which refills the full index before
    // the contents page is shown.
    search_edit_->clear();
    show_page(CONTENTS);
  });

  auto* left = new QWidget(this);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  left_layout->addWidget(search_edit_);
  left_layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(back);
  buttons->addWidget(contents);
  left_layout->addLayout(buttons);

  auto* splitter = new QSplitter(this);
  splitter->addWidget(left);
  splitter->addWidget(browser_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({240, 740});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter);

  connect(list_, &QListWidget::itemActivated, this, &ManualWindow::on_item);
  connect(list_, &QListWidget::itemClicked, this, &ManualWindow::on_item);
  connect(browser_, &QTextBrowser::anchorClicked, this, &ManualWindow::on_link);
  connect(search_edit_, &QLineEdit::returnPressed, this, [this] { search(search_edit_->text()); });
  // Emptying the field, by hand or with its clear button, restores the index. Typing alone never
  // searches; only Enter does.
  connect(search_edit_, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (t.isEmpty()) fill_index();
  });

  retranslate();
  fill_index();
  show_page(CONTENTS);
}

void ManualWindow::retranslate() {
  setWindowTitle(tr("Corvane 手册"));
  search_edit_->setPlaceholderText(tr("搜索手册（回车查找下一个）"));
  back_->setText(tr("返回"));
  contents_->setText(tr("目录"));
}

void ManualWindow::fill_index() {
  list_->clear();
  // An empty query marks the list as the plain index, so on_item highlights nothing and search
  // treats the next Enter as a new search.
  list_->setProperty("query", QString());
  for (const QString& p : pages()) {
    auto* item = new QListWidgetItem(page_title(p), list_);
    item->setData(Qt::UserRole, p);
  }
}

void ManualWindow::show_page(const QString& page) { browser_->setSource(page_url(page)); }

QString ManualWindow::current_page() const { return browser_->source().fileName(); }

void ManualWindow::on_item(QListWidgetItem* item) {
  show_page(item->data(Qt::UserRole).toString());
  const QString query = list_->property("query").toString();
  if (!query.isEmpty()) browser_->find(query);
}

void ManualWindow::on_link(const QUrl& url) {
  // Only the manual's own pages open here; the manual needs nothing else.
  if (!url.scheme().isEmpty() && url.scheme() != QLatin1String("qrc")) return;
  // Resolved against the current page: from qrc:/manual/uart.md, "event.md#records" becomes
  // qrc:/manual/event.md#records.
  browser_->setSource(browser_->source().resolved(url));
}

void ManualWindow::search(const QString& text) {
  if (text.isEmpty()) return fill_index();
  if (search_edit_->text() != text) search_edit_->setText(text);
  // Enter again: the next match on the page shown, then round to its top.
  if (list_->property("query").toString() == text && list_->count() > 0) {
    // find returns false past the last match; moving the cursor to the start wraps round to the
    // first match.
    if (!browser_->find(text)) {
      browser_->moveCursor(QTextCursor::Start);
      browser_->find(text);
    }
    return;
  }
  list_->clear();
  list_->setProperty("query", text);
  for (const QString& p : pages()) {
    const qsizetype hits = plain_text(p).count(text, Qt::CaseInsensitive);
    if (hits == 0) continue;
    auto* item = new QListWidgetItem(tr("%1（%2 处）").arg(page_title(p)).arg(hits), list_);
    item->setData(Qt::UserRole, p);
  }
  if (list_->count() == 0) {
    auto* none = new QListWidgetItem(tr("没有找到“%1”").arg(text), list_);
    // With no flags, the not-found line cannot be selected or activated, so on_item never receives
    // it.
    none->setFlags(Qt::NoItemFlags);
    return;
  }
  list_->setCurrentRow(0);
  on_item(list_->item(0));
}

// A new language shows the index and the page again in it.
void ManualWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::LanguageChange) return;
  retranslate();
  fill_index();
  // Reloading goes through loadResource again, which now picks the file in the new language.
  browser_->reload();
}

// Escape closes the manual as it closes any secondary window.
void ManualWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void open_manual(QWidget* parent) {
  // Reuses the window that is a direct child of parent, so repeated calls raise one window.
  // Without a parent, a new window is made on every call.
  auto* w = parent ? parent->findChild<ManualWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!w) w = new ManualWindow(parent);
  w->show();
  w->raise();
  w->activateWindow();
}
