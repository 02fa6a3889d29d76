#include "shell/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "shell/control_id.h"
#include "shell/dialog_units.h"
#include "runtime/version.h"
#include "shell/manual_window.h"
#include "shell/panel_images.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("关于Corvane"));
  const DialogUnits du(font());
  setFixedSize(du.x(231), du.y(115));

  auto* icon = new QLabel(this);
  icon->setPixmap(application_icon().pixmap(32, 32));
  icon->setGeometry(du.rect(11, 17, 21, 20));

  auto* version = new QLabel(tr("Corvane，%1 版").arg(QStringLiteral(CORVANE_VERSION)), this);
  version->setGeometry(du.rect(40, 14, 180, 8));

  // The manual is built in: the note leads to it instead of to a file.
  auto* note = new QLabel(tr("脚本手册随程序附带：按 F1 或<a href=\"manual\">点此阅读</a>。"), this);
  note->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  note->setWordWrap(true);
  note->setGeometry(du.rect(40, 30, 185, 50));
  connect(note, &QLabel::linkActivated, this, [this] {
    QWidget* owner = parentWidget();
    accept();  // a modal box would keep the manual from taking input
    open_manual(owner);
  });

  auto* ok = new QPushButton(tr("确定"), this);
  set_control_id(ok, 1);
  ok->setDefault(true);
  ok->setGeometry(du.rect(174, 94, 50, 14));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
