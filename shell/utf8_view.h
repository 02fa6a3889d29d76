// The log holds the box's view of text: every byte outside printable ASCII
// as a backslash and two upper-case hex digits. The "show UTF-8 text" view
// turns escape runs that form valid UTF-8 back into characters; the two forms
// convert into each other exactly, so the view never changes the log itself.
#pragma once

#include <QString>
#include <QStringView>

// Escaped log text with every escape run that is a valid UTF-8 encoding of a
// printable character replaced by that character. Controls, format
// characters (bidirectional overrides among them) and line separators stay
// escaped, as does everything that is not valid UTF-8.
QString decode_utf8_escapes(QStringView escaped);

// The inverse: every non-ASCII character back to its UTF-8 bytes as escapes.
QString encode_utf8_escapes(QStringView shown);
