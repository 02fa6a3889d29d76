// The window's language. Chinese is the window's own; English comes from the
// translation built into the binary. Qt's own dialogs (file chooser, message
// boxes) follow through Qt's translations of the system.
#pragma once

#include <QLocale>

#include "shell/window_settings.h"

// The language to show: the chosen one, or for AUTOMATIC English when the
// system's language is English and Chinese otherwise (the C/POSIX locale
// included: it names no language, so the window keeps its own).
Language effective_language(Language chosen, const QLocale& system = QLocale::system());

// Installs the translators of `language` (replacing those installed before);
// every widget then receives a LanguageChange event.
void apply_language(Language language);

// The language the window shows now: CHINESE or ENGLISH (Chinese until a
// language is applied, as the sources are).
Language shown_language();
