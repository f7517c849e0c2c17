/*
 * Translates between stored 32-bit colours and QColor, looking system colours up in the palette
 * given at the time of painting.
 */
#include "desktop/summary/stored_colours.h"

#include <QPalette>

namespace vvd::desktop {
namespace {

constexpr tStoredColor kSystemColorMarker = 0xFF000000;

}  // namespace

bool IsStoredWindowText(tStoredColor color) noexcept {
  return (color & 0xFF000000) == kSystemColorMarker && color != kStoredSystemGrayText;
}

QColor PaintColorOf(tStoredColor color, const QPalette& palette) {
  // Tested first, because grey text also carries the 0xFF top byte and would match the next check.
  if (color == kStoredSystemGrayText) return palette.color(QPalette::Disabled, QPalette::Text);
  if ((color & 0xFF000000) == kSystemColorMarker) return palette.color(QPalette::Active, QPalette::WindowText);
  // Red is the lowest byte: 0x00FF8000 paints as red 0, green 128, blue 255.
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF));
}

tStoredColor StoredColorOf(const QColor& color) noexcept {
  const QColor rgb = color.toRgb();
  return static_cast<tStoredColor>(rgb.red()) | static_cast<tStoredColor>(rgb.green()) << 8 |
         static_cast<tStoredColor>(rgb.blue()) << 16;
}

}  // namespace vvd::desktop
