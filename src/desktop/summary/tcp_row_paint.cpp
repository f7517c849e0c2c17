#include "desktop/summary/tcp_row_paint.h"

#include "base/conversation_attributes.h"
#include "desktop/summary/stored_colours.h"

namespace vvd::desktop {
namespace {

constexpr std::size_t kStateHalfOpen = 4;
constexpr std::size_t kStateSYNRejected = 5;
constexpr std::uint8_t kFirstHandshakeState = 6;
constexpr std::uint8_t kLastHandshakeState = 8;
// A marked row's text that would not read on black becomes white.
constexpr double kDarkLightness = 0.3;

}  // namespace

tStoredColor TCPStateColor(const tTCPConversationTreeEntry& row, const tTCPColorTable& colors) noexcept {
  const std::uint8_t state = row.SessionStatus;
  if (state >= kFirstHandshakeState && state <= kLastHandshakeState) {
    if (row.Attributes.contains(caTCPSYNReset)) return colors[kStateSYNRejected];
    if (row.Attributes.contains(caTCPMultiSYNRetry)) return colors[kStateHalfOpen];
  }
  return state < colors.size() ? colors[state] : kStoredSystemWindowText;
}

TCPRowPaint ResolveTCPRowPaint(const tTCPConversationTreeEntry& row, const TCPPaintContext& context) {
  // A parent row (aggregated list) has no session state of its own: its pair reads as plain text.
  const tStoredColor stored = row.IsParent ? kStoredSystemWindowText : TCPStateColor(row, context.Colors);
  TCPRowPaint paint;
  paint.Foreground = PaintColorOf(stored, context.Palette);
  if (row.Marked) {
    paint.Background = QColor(Qt::black);
    if (IsStoredWindowText(stored) || paint.Foreground.lightnessF() < kDarkLightness) paint.Foreground = QColor(Qt::white);
  }
  if (context.Highlight == hlmTimeEmbedded && context.Edges.isSet() && context.SelectedRows == 1 && !row.IsParent &&
      (row.FirstTimestamp <= context.Edges.FirstFrameTime || row.LastTimestamp >= context.Edges.LastFrameTime))
    paint.Foreground = QColor(192, 192, 192);
  return paint;
}

}  // namespace vvd::desktop
