/*
 * Turns the embedded panel PNGs into pixmaps and supplies the application icon. panel_pixmap maps
 * an image id to its resource path, reads the file and decodes it with decode_panel_png, which
 * premultiplies the colours of images with alpha. Decoded pixmaps are cached per id, and both
 * entry points register the embedded resources first.
 */
#include "shell/panel_images.h"

#include <QFile>
#include <QHash>

QPixmap decode_panel_png(const QByteArray& png) {
  QImage image;
  if (!image.loadFromData(png, "PNG")) return {};
  if (image.hasAlphaChannel()) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = line[x];
        const int a = qAlpha(p);
        // Integer division rounds down: red 255 at alpha 128 becomes 255*128/255 = 128, and alpha
        // 0 sets every colour channel to 0.
        line[x] = qRgba(qRed(p) * a / 255, qGreen(p) * a / 255, qBlue(p) * a / 255, a);
      }
    }
    // The pixels now hold premultiplied colours; say so, so Qt draws them as such.
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  }
  return QPixmap::fromImage(image);
}

static QString resource_path(PanelImage id) {
  switch (id) {
    case IMAGE_LED_OFF: return QStringLiteral(":/images/led_off.png");
    case IMAGE_LED_ON: return QStringLiteral(":/images/led_on.png");
    case IMAGE_OUTPUT_OFF: return QStringLiteral(":/images/output_off.png");
    case IMAGE_OUTPUT_ON: return QStringLiteral(":/images/output_on.png");
    case IMAGE_INPUT_LOW: return QStringLiteral(":/images/input_low.png");
    case IMAGE_INPUT_HIGH: return QStringLiteral(":/images/input_high.png");
  }
  return {};
}

// The images live in a static library: register them before the first use.
static void ensure_resources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(shell);
    return true;
  }();
  (void)registered;
}

QPixmap panel_pixmap(PanelImage id) {
  ensure_resources();
  static QHash<int, QPixmap> cache;
  auto it = cache.find(id);
  if (it != cache.end()) return *it;
  QFile file(resource_path(id));
  QPixmap pixmap;
  if (file.open(QIODevice::ReadOnly)) pixmap = decode_panel_png(file.readAll());
  // A failed load is cached too, as a null pixmap, so a missing file is not reopened on each call.
  cache.insert(id, pixmap);
  return pixmap;
}

QIcon application_icon() {
  ensure_resources();
  return QIcon(QStringLiteral(":/images/corvane.png"));
}
