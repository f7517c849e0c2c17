#pragma once
// Colours stay in their stored 32-bit encoding (tStoredColor) everywhere but where they are
// painted: 0xFF000008 and any other 0xFF...... value are the palette's window text, 0xFF000011
// the palette's grey (disabled) text; any other value is 0x00BBGGRR.
#include <QColor>

#include "base/base_enums.h"

class QPalette;

namespace vvd::desktop {

inline constexpr tStoredColor kStoredSystemWindowText = 0xFF000008;
inline constexpr tStoredColor kStoredSystemGrayText = 0xFF000011;

// Whether the value names the window-text system colour (every system colour but grey text).
bool IsStoredWindowText(tStoredColor color) noexcept;

// The colour to paint with.
QColor PaintColorOf(tStoredColor color, const QPalette& palette);

// A colour picked in a colour dialog as stored: 0x00BBGGRR (alpha dropped).
tStoredColor StoredColorOf(const QColor& color) noexcept;

}  // namespace vvd::desktop
