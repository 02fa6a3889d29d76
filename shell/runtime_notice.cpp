#include "shell/runtime_notice.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include "shell/language.h"

namespace {

// One known form: the runtime's English text as a pattern, and the window's
// text with the pattern's captures as %1, %2, ...
struct NoticeForm {
  const char* english;
  const char* window;
  int reason = 0;  // the capture holding a port's reason, itself a notice form
};

// What a UART's host port reports (serial_bridge.cpp), the part in brackets
// translated first.
constexpr NoticeForm REASONS[] = {
    {"^already bridged to another UART$", QT_TRANSLATE_NOOP("RuntimeNotice", "已连接到本次运行的另一个 UART")},
    {"^in use by another program, pid (\\d+)$", QT_TRANSLATE_NOOP("RuntimeNotice", "被另一个程序占用，pid %1")},
    {"^in use by another program: (.+), pid (\\d+)$", QT_TRANSLATE_NOOP("RuntimeNotice", "被另一个程序占用：%1，pid %2")},
};

constexpr NoticeForm NOTICES[] = {
    {"^UART(\\d+) on (.+?): cannot open it \\((.*)\\)$", QT_TRANSLATE_NOOP("RuntimeNotice", "UART%1 的主机端口 %2 无法打开（%3）"), 3},
    {"^UART(\\d+) on (.+?): writing failed \\((.*)\\); the port is closed$",
     QT_TRANSLATE_NOOP("RuntimeNotice", "UART%1 的主机端口 %2 写入失败（%3），端口已关闭"), 3},
    {"^UART(\\d+) on (.+?): the port failed \\((.*)\\) and is closed$",
     QT_TRANSLATE_NOOP("RuntimeNotice", "UART%1 的主机端口 %2 出错（%3），端口已关闭"), 3},
    {"^storage folders are in (.+) \\(the program's folder is not for user data\\)$",
     QT_TRANSLATE_NOOP("RuntimeNotice", "存储文件夹在 %1（程序所在的文件夹不存放用户数据）")},
    {"^(.+) is encrypted and does not decrypt to text: the key word is likely wrong \\(.*\\)$",
     QT_TRANSLATE_NOOP("RuntimeNotice", "%1 是加密的脚本，解密后不是文本：密钥很可能不对（CORVANE_KEY_WORD 或 corvane-run --key-word）")},
};

// `format` with %1..%9 replaced by `parts` in one pass, so a part that
// holds a "%2" itself stays as it is.
QString filled(const QString& format, const QStringList& parts) {
  QString out;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const int k = i + 1 < format.size() ? format[i + 1].digitValue() : -1;
    if (format[i] == QLatin1Char('%') && k >= 1 && k <= parts.size()) {
      out += parts[k - 1];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// The first form of `forms` that matches, filled in; else `text` as it is.
template <std::size_t N>
QString translated(const QString& text, const NoticeForm (&forms)[N]) {
  for (const NoticeForm& form : forms) {
    const QRegularExpression pattern(QString::fromLatin1(form.english));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) continue;
    QStringList parts;
    for (int k = 1; k <= pattern.captureCount(); ++k)
      parts << (k == form.reason ? translated(m.captured(k), REASONS) : m.captured(k));
    return filled(QCoreApplication::translate("RuntimeNotice", form.window), parts);
  }
  return text;
}

}  // namespace

QString window_notice(const QString& notice) {
  // In English the runtime's own words are the window's.
  if (shown_language() == Language::ENGLISH) return notice;
  return translated(notice, NOTICES);
}
