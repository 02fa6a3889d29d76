// Where the user manual lives: an installation setting fixed at build time.
#pragma once

#include <QString>

QString manual_url();
// Opens the manual with the desktop's default handler.
void open_manual();
