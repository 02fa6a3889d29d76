// The world chooser: "none", the world files used lately, and an entry that
// asks for another file. It only names a file; the window reads it.
#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

class WorldChooser : public QComboBox {
  Q_OBJECT
public:
  explicit WorldChooser(QWidget* parent = nullptr);

  // The chosen world file, empty for none.
  QString path() const;
  // Chooses `path` (empty: none), listing it when it is new. Emits nothing.
  void set_path(const QString& path);
  // The files offered besides the chosen one.
  void set_known(const QStringList& paths);

signals:
  // The user chose a listed file or none.
  void chosen(const QString& path);
  // The user asked for a file not listed.
  void browse_requested();

protected:
  void changeEvent(QEvent* event) override;

private:
  void list(const QStringList& paths, const QString& current);
  void on_activated(int index);
  void retranslate();

  QString current_;  // what is chosen, while the browse entry shows
};
