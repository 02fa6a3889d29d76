// The log's find bar: a text box with next/previous buttons, shown by Ctrl+F
// under the log; Enter finds the next match, Escape hides the bar.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class FindBar : public QWidget {
  Q_OBJECT
public:
  explicit FindBar(QWidget* parent = nullptr);

  QString text() const;
  // Shows the bar with its text selected, ready for typing.
  void open();
  // Marks the last search as found or not.
  void show_result(bool found);

signals:
  void find(const QString& text, bool backward);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void retranslate();

  QLabel* caption_ = nullptr;
  QLineEdit* text_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* previous_ = nullptr;
  QLabel* result_ = nullptr;
  QToolButton* close_ = nullptr;
};
