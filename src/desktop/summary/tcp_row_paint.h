#pragma once
// How a row of the TCP list is painted: its text colour by session state (a handshake that
// saw a reset or many SYN retries taking the colours of "SYN rejected" or "TCP half-open"),
// marked rows white on black, and in highlight mode the rows outside the selected session's
// time span in silver. A parent row of the aggregated list is in window text.
#include <QColor>
#include <QPalette>
#include <optional>

#include "base/base_enums.h"
#include "base/summary_rows.h"
#include "desktop/summary/summary_types.h"

namespace vvd::desktop {

struct TCPPaintContext {
  tTCPColorTable Colors{};
  QPalette Palette;
  tHighlightMode Highlight = hlmNone;
  tHighlightTimeEdges Edges;
  int SelectedRows = 0;
};

struct TCPRowPaint {
  QColor Foreground;
  std::optional<QColor> Background;  // none: the list's own
};

// The stored colour of the row's state (a state beyond the table: window text).
tStoredColor TCPStateColor(const tTCPConversationTreeEntry& row, const tTCPColorTable& colors) noexcept;

TCPRowPaint ResolveTCPRowPaint(const tTCPConversationTreeEntry& row, const TCPPaintContext& context);

}  // namespace vvd::desktop
