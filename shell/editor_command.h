// Opening a script at a line in the user's editor. The command is a template
// such as "code -g {file}:{line}": it is split into arguments first and the
// place filled in afterwards, and it runs without a shell, so no file name
// can add arguments or commands of its own.
#pragma once

#include <QString>
#include <QStringList>

struct EditorCommand {
  QString program;
  QStringList arguments;
};

// The program and arguments for `file` at `line`; an empty program when the
// template is empty (the desktop's handler then opens the file). A template
// without {file} gets the file as its last argument.
EditorCommand editor_command(const QString& command_template, const QString& file, int line);
