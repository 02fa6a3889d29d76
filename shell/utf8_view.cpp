#include "shell/utf8_view.h"

namespace {

int hex_digit(QChar c) {
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
  if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
  return -1;
}

// The byte escaped at `i` ("\XX"), or -1 when there is no escape there.
int escaped_byte(QStringView s, qsizetype i) {
  if (i + 2 >= s.size() || s[i] != QLatin1Char('\\')) return -1;
  const int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Decodes the UTF-8 sequence whose escapes start at `i`; returns the code
// point and sets `escapes`, or returns -1 when the bytes are no valid sequence.
char32_t decode_at(QStringView s, qsizetype i, int* escapes) {
  const int lead = escaped_byte(s, i);
  int more = 0;
  char32_t cp = 0;
  // Lead bytes and the range of the second byte that rules out overlong
  // forms, surrogates and values beyond U+10FFFF.
  int low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) { more = 1; cp = lead & 0x1F; }
  else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2; cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3; cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return static_cast<char32_t>(-1);
  }
  for (int k = 1; k <= more; ++k) {
    const int b = escaped_byte(s, i + 3 * k);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return static_cast<char32_t>(-1);
    cp = (cp << 6) | static_cast<char32_t>(b & 0x3F);
  }
  *escapes = more + 1;
  return cp;
}

// Characters that draw as themselves; a line or paragraph separator would
// split a log line, and format characters would reorder or hide text.
bool shown_as_character(char32_t cp) {
  const QChar::Category c = QChar::category(cp);
  return QChar::isPrint(cp) && c != QChar::Separator_Line && c != QChar::Separator_Paragraph && c != QChar::Other_Format;
}

}  // namespace

QString decode_utf8_escapes(QStringView escaped) {
  QString out;
  out.reserve(escaped.size());
  for (qsizetype i = 0; i < escaped.size();) {
    int escapes = 0;
    const char32_t cp = escaped[i] == QLatin1Char('\\') ? decode_at(escaped, i, &escapes) : char32_t(-1);
    if (cp != char32_t(-1) && shown_as_character(cp)) {
      const char32_t one[1] = {cp};
      out += QString::fromUcs4(one, 1);
      i += 3 * escapes;
    } else {
      out += escaped[i];
      ++i;
    }
  }
  return out;
}

QString encode_utf8_escapes(QStringView shown) {
  QString out;
  out.reserve(shown.size());
  for (qsizetype i = 0; i < shown.size();) {
    if (shown[i].unicode() < 0x80) {
      out += shown[i++];
      continue;
    }
    qsizetype end = i;
    while (end < shown.size() && shown[end].unicode() >= 0x80) ++end;
    for (const char b : shown.mid(i, end - i).toUtf8())
      out += QStringLiteral("\\%1").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0')).toUpper();
    i = end;
  }
  return out;
}
