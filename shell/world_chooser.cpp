#include "shell/world_chooser.h"

#include <algorithm>

#include <QDir>
#include <QEvent>
#include <QFileInfo>

namespace {
// The data of the entry that asks for a file; no path looks like it.
const QString BROWSE_ENTRY = QStringLiteral("\x01browse");
}  // namespace

WorldChooser::WorldChooser(QWidget* parent) : QComboBox(parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(12);
  list({}, QString());
  connect(this, &QComboBox::activated, this, &WorldChooser::on_activated);
}

QString WorldChooser::path() const { return current_; }

void WorldChooser::set_path(const QString& path) {
  QStringList paths;
  for (int i = 1; i < count() - 1; ++i) paths << itemData(i).toString();
  list(paths, path);
}

void WorldChooser::set_known(const QStringList& paths) { list(paths, path()); }

// "none", the files (the current one among them), "browse".
void WorldChooser::list(const QStringList& paths, const QString& current) {
  const QSignalBlocker block(this);
  clear();
  addItem(QString(), QString());
  QStringList all = paths;
  if (!current.isEmpty() && !all.contains(current)) all.prepend(current);
  for (const QString& p : all) {
    // The file name says which world; the folder is in the tooltip.
    addItem(QFileInfo(p).fileName(), p);
    setItemData(count() - 1, QDir::toNativeSeparators(p), Qt::ToolTipRole);
  }
  addItem(QString(), BROWSE_ENTRY);
  retranslate();
  current_ = current;
  setCurrentIndex(std::max(0, findData(current)));
}

void WorldChooser::on_activated(int index) {
  if (itemData(index).toString() != BROWSE_ENTRY) {
    current_ = itemData(index).toString();
    emit chosen(current_);
    return;
  }
  // The browse entry is an action, not a choice: the list shows the file
  // chosen before until the user has picked another.
  {
    const QSignalBlocker block(this);
    setCurrentIndex(std::max(0, findData(current_)));
  }
  emit browse_requested();
}

void WorldChooser::retranslate() {
  setItemText(0, tr("无"));
  setItemData(0, tr("脚本连接主机的串口和网络"), Qt::ToolTipRole);
  setItemText(count() - 1, tr("选择世界文件…"));
}

void WorldChooser::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QComboBox::changeEvent(event);
}
