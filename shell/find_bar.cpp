/*
 * Builds the log's find bar as one row of caption, text box, previous/next buttons, result label
 * and close button, and turns Enter and the buttons into find signals carrying the text and
 * direction. The owner runs the search and reports back through show_result, and the bar stays
 * hidden until open is called.
 */
#include "shell/find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "shell/control_id.h"

FindBar::FindBar(QWidget* parent) : QWidget(parent) {
  set_control_id(this, control::FIND_BAR);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  caption_ = new QLabel(this);
  text_ = new QLineEdit(this);
  set_control_id(text_, control::FIND_TEXT);
  text_->setClearButtonEnabled(true);
  previous_ = new QPushButton(this);
  set_control_id(previous_, control::FIND_PREVIOUS);
  next_ = new QPushButton(this);
  set_control_id(next_, control::FIND_NEXT);
  // Neither button may become the dialog's default when it gets focus, so Enter in the text box
  // means only the returnPressed search.
  for (QPushButton* b : {previous_, next_}) b->setAutoDefault(false);
  result_ = new QLabel(this);
  close_ = new QToolButton(this);
  close_->setText(QStringLiteral("×"));
  close_->setAutoRaise(true);
  row->addWidget(caption_);
  row->addWidget(text_, 1);
  row->addWidget(previous_);
  row->addWidget(next_);
  row->addWidget(result_);
  row->addWidget(close_);

  connect(text_, &QLineEdit::returnPressed, this, [this] { emit find(text(), false); });
  // Any edit makes the last "not found" stale, so it is wiped until the next search reports.
  connect(text_, &QLineEdit::textChanged, this, [this] { result_->clear(); });
  connect(next_, &QPushButton::clicked, this, [this] { emit find(text(), false); });
  connect(previous_, &QPushButton::clicked, this, [this] { emit find(text(), true); });
  connect(close_, &QToolButton::clicked, this, &QWidget::hide);
  retranslate();
  hide();
}

QString FindBar::text() const { return text_->text(); }

void FindBar::open() {
  show();
  text_->setFocus();
  text_->selectAll();
}

// A match leaves the label empty, so only a miss shows text.
void FindBar::show_result(bool found) { result_->setText(found ? QString() : tr("未找到")); }

void FindBar::keyPressEvent(QKeyEvent* event) {
  // Escape is accepted here so it hides just the bar instead of reaching the dialog, whose Escape
  // would reject and close the window.
  if (event->key() == Qt::Key_Escape) {
    hide();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FindBar::retranslate() {
  caption_->setText(tr("查找："));
  previous_->setText(tr("上一个"));
  next_->setText(tr("下一个"));
  close_->setToolTip(tr("关闭查找"));
}

void FindBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}
