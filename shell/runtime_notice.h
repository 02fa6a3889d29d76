// The runtime's notices (a host port that cannot be opened, an encrypted
// script that does not decrypt) come in English, the form corvane-run prints
// and peers read. The window shows them in its own language.
#pragma once

#include <QString>

// `notice` in the window's language; a text of no known form comes back as it is.
QString window_notice(const QString& notice);
