/*
 * Keeps the red mark in the field's own palette, with no separate flag.
 */
#include "desktop/preferences/text_colour.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>

namespace vvd::desktop {

void ShowTextInRed(QWidget& field, bool red) {
  QPalette palette = field.palette();
  // The normal colour comes from the application's palette for this widget, since the field's own
  // may already be red.
  palette.setColor(QPalette::Text, red ? QColor(Qt::red) : QApplication::palette(&field).color(QPalette::Text));
  field.setPalette(palette);
}

bool TextShownInRed(const QWidget& field) { return field.palette().color(QPalette::Text) == QColor(Qt::red); }

}  // namespace vvd::desktop
