#include "shell/editor_command.h"

#include <QProcess>

EditorCommand editor_command(const QString& command_template, const QString& file, int line) {
  QStringList words = QProcess::splitCommand(command_template);
  EditorCommand c;
  if (words.isEmpty()) return c;
  const QString line_text = QString::number(line);
  // A bare program name ("gedit") gets the file as its last argument.
  if (!command_template.contains(QLatin1String("{file}"))) words << QStringLiteral("{file}");
  for (QString& w : words) {
    // One pass over the word, so text that came from the file name is never
    // read as a placeholder again.
    QString out;
    for (qsizetype i = 0; i < w.size();) {
      if (w.mid(i, 6) == QLatin1String("{file}")) {
        out += file;
        i += 6;
      } else if (w.mid(i, 6) == QLatin1String("{line}")) {
        out += line_text;
        i += 6;
      } else {
        out += w[i++];
      }
    }
    w = out;
  }
  c.program = words.takeFirst();
  c.arguments = words;
  return c;
}
