#include "shell/screen_fit.h"

#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void fit_to_screen(QWidget* window, QSize wanted) {
  const QScreen* screen = window->screen();
  if (!screen) {
    window->resize(wanted);
    return;
  }
  const QRect free = screen->availableGeometry();
  QMargins frame(6, 32, 6, 6);  // a typical title bar and border, until the real ones are known
  if (window->isVisible()) {
    const QRect f = window->frameGeometry(), g = window->geometry();
    frame = QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
  }
  const QSize size = wanted.boundedTo(free.size().shrunkBy(frame));
  window->resize(size);
  // move() places the frame's corner: keep all of the frame on the screen.
  const QSize outer = size.grownBy(frame);
  const QPoint at = window->isVisible() ? window->frameGeometry().topLeft()
                                        : free.center() - QPoint(outer.width() / 2, outer.height() / 2);
  window->move(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() + 1 - outer.width())),
               std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() + 1 - outer.height())));
}
