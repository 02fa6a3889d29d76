/*
 * Returns the manual address fixed at build time and opens it with the desktop's handler.
 */
#include "shell/manual.h"

#include <QDesktopServices>
#include <QUrl>

QString manual_url() { return QStringLiteral(CORVANE_MANUAL_URL); }

void open_manual() { QDesktopServices::openUrl(QUrl(manual_url())); }
