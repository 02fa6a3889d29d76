// The script writer's manual inside the workbench: the Markdown pages of
// docs/manual, compiled into the program, shown with an index, a search over
// every page and working links between pages. Nothing is handed to the desktop.
#pragma once

#include <QStringList>
#include <QTextBrowser>
#include <QWidget>

#include "shell/window_settings.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// A browser that gives every heading of a Markdown page an anchor (its
// slug: "## Event.get records" -> "event-get-records"), so links such as
// "event.md#records" land on the heading.
class ManualBrowser : public QTextBrowser {
  Q_OBJECT
public:
  using QTextBrowser::QTextBrowser;
  static QString slug(const QString& heading);

protected:
  void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
  // A page's URL names no language: the page comes in the window's language.
  QVariant loadResource(int type, const QUrl& name) override;
};

class ManualWindow : public QWidget {
  Q_OBJECT
public:
  explicit ManualWindow(QWidget* parent = nullptr);

  // Shows a page by its file name ("uart.md", "uart.md#uart-send").
  void show_page(const QString& page);
  // Lists the pages that contain `text` and highlights its first match.
  void search(const QString& text);
  QString current_page() const;

  // Page file names in the order of the index (the contents page first).
  static QStringList pages();
  // A page's title and text in the window's language.
  static QString page_title(const QString& page);
  static QString page_text(const QString& page);
  // The file of `page` under the manual folder `root` in `language`: the
  // Chinese pages live in root/zh, and a page not translated yet is the
  // English one.
  static QString page_file(const QString& root, const QString& page, Language language);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void on_item(QListWidgetItem* item);
  void on_link(const QUrl& url);
  void fill_index();
  void retranslate();

  QLineEdit* search_edit_;
  QPushButton* back_;
  QPushButton* contents_;
  QListWidget* list_;
  ManualBrowser* browser_;
};

// Opens (or raises) the manual window that belongs to `parent`.
void open_manual(QWidget* parent);
