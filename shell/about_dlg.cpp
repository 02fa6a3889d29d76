#include "shell/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "shell/control_id.h"
#include "shell/dialog_units.h"
#include "shell/manual.h"
#include "shell/panel_images.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("关于Corvane"));
  const DialogUnits du(font());
  setFixedSize(du.x(231), du.y(115));

  auto* icon = new QLabel(this);
  icon->setPixmap(application_icon().pixmap(32, 32));
  icon->setGeometry(du.rect(11, 17, 21, 20));

  auto* version = new QLabel(tr("Corvane，1.1 版"), this);
  version->setGeometry(du.rect(40, 14, 180, 8));

  auto* note = new QLabel(tr("手册打不开请用管理员身份运行，\n或自行浏览\n%1").arg(manual_url()), this);
  note->setTextInteractionFlags(Qt::TextSelectableByMouse);
  note->setWordWrap(true);
  note->setGeometry(du.rect(40, 30, 185, 50));

  auto* ok = new QPushButton(tr("确定"), this);
  set_control_id(ok, 1);
  ok->setDefault(true);
  ok->setGeometry(du.rect(174, 94, 50, 14));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
