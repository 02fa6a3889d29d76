// Keeps a top-level window, its frame included, inside the free area of its
// screen. Before a window is first shown its frame is not known: a usual
// title bar and border are assumed, and the real ones are used once shown.
#pragma once

#include <QSize>

class QWidget;

// Resizes `window` to `wanted`, or less where the screen is smaller, and
// moves it so that the whole frame is on the screen.
void fit_to_screen(QWidget* window, QSize wanted);
