// The six panel images and the application icon, decoded from the embedded
// PNG resources.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

enum PanelImage {
  IMAGE_LED_OFF = 129,
  IMAGE_LED_ON = 130,
  IMAGE_OUTPUT_OFF = 131,
  IMAGE_OUTPUT_ON = 132,
  IMAGE_INPUT_LOW = 133,
  IMAGE_INPUT_HIGH = 134,
};

// Decodes a PNG held in memory; a 32-bit image gets its colour channels
// multiplied by alpha / 255 (rounded down) before it is handed to a button.
// An image that cannot be decoded yields a null pixmap (the button then has none).
QPixmap decode_panel_png(const QByteArray& png);
QPixmap panel_pixmap(PanelImage id);
QIcon application_icon();
