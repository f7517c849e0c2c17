#pragma once
// The popup menus of the summary's lists as logic: from who opened the window, the list, the
// counts of its rows, selected rows and marks, and the cell under the pointer, which menu opens
// and every item's visibility, enabling and caption. The window applies the answer to its
// actions.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "desktop/summary/summary_types.h"

namespace vvd::desktop {

enum class SummaryMenuKind { None, Endpoint, Conversation, MergeFilter };

enum class SummaryMenuItem : std::size_t {
  // PopupMenuConversationTreeView
  ConversationOpen,
  ConversationExtract,
  ConversationExtractToSingleFile,
  ConversationExtractToMultipleFiles,
  ConversationSharkFilter,
  ConversationSharkFilterAToFromB,
  ConversationSharkFilterAToB,
  ConversationSharkFilterBToA,
  ConversationSharkFilterAToAny,
  ConversationSharkFilterBToAny,
  ConversationCopyCellToClipboard,
  ConversationLookup,
  ConversationLookupIPAPI,
  ConversationToggleMarker,
  ConversationPreviousMark,
  ConversationNextMark,
  ConversationUnmarkAll,
  ConversationGoTo,
  ConversationGoToRow,
  ConversationView,
  ConversationToggleHighlight,
  ConversationToggleAggregated,
  ConversationExportToCSV,
  ConversationConfigureDisplay,
  // PopupMenuEndpointTreeView
  EndpointOpen,
  EndpointExtract,
  EndpointExtractToSingleFile,
  EndpointExtractToMultipleFiles,
  EndpointSharkFilter,
  EndpointExportToCSV,
  EndpointConfigureDisplay,
  // PopupMenuMergeFilter
  AddAsMergeFilter,
};
inline constexpr std::size_t kSummaryMenuItemCount = static_cast<std::size_t>(SummaryMenuItem::AddAsMergeFilter) + 1;

struct MenuItemState {
  bool Visible = true;
  bool Enabled = true;
  std::string Caption;
};

struct SummaryMenuContext {
  tConversationMenuMode Mode = cmmMainForm;
  SummaryPage List = SummaryPage::MACEndpoints;
  int ListRows = 0;
  int SelectedRows = 0;
  // Marked rows of the active page (its marked-row list).
  int MarkedRows = 0;
  // The text of the clicked cell as the list shows it, when a row is under the pointer.
  bool RowUnderPointer = false;
  std::string CellText;
};

struct SummaryMenuState {
  SummaryMenuKind Menu = SummaryMenuKind::None;
  std::array<MenuItemState, kSummaryMenuItemCount> Items;
  // The text the copy-cell item puts on the clipboard (set when that item is shown).
  std::string CellTextCache;

  const MenuItemState& operator[](SummaryMenuItem item) const { return Items[static_cast<std::size_t>(item)]; }
  MenuItemState& operator[](SummaryMenuItem item) { return Items[static_cast<std::size_t>(item)]; }
};

// The designed caption of an item whose caption does not change ("&Open", "Toggle Row &Marker").
std::string_view DesignedCaption(SummaryMenuItem item) noexcept;

SummaryMenuState SummaryMenuFor(const SummaryMenuContext& context);

}  // namespace vvd::desktop
