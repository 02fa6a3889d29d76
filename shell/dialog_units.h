// Converts the layout's dialog units to pixels through one scale taken from
// the dialog font, so the window keeps its proportions with any font size.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>

class DialogUnits {
public:
  explicit DialogUnits(const QFont& font) {
    const QFontMetrics fm(font);
    // A horizontal unit is a quarter of the average character width, a
    // vertical unit an eighth of the character height.
    const double base_x = fm.averageCharWidth();
    const double base_y = fm.height();
    scale_x_ = base_x / 4.0;
    scale_y_ = base_y / 8.0;
  }
  int x(int du) const { return static_cast<int>(du * scale_x_ + 0.5); }
  int y(int du) const { return static_cast<int>(du * scale_y_ + 0.5); }
  QRect rect(int left, int top, int width, int height) const {
    return QRect(x(left), y(top), x(width), y(height));
  }

private:
  double scale_x_ = 1.5;
  double scale_y_ = 1.625;
};
