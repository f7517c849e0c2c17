/*
 * Works out a complete popup menu state from a plain context, without touching a window.
 * SummaryMenuFor first gives each item its fixed caption from DesignedCaption, then picks the menu
 * by mode and page, leaving early for the task forms, the endpoint pages and a page without a
 * menu. What is left are the conversation pages, where captions, visibility and enabling follow
 * the page, the selection, the marks and the cell under the pointer. An item that no branch
 * touches keeps the visible and enabled defaults of MenuItemState.
 */
#include "desktop/summary/summary_menus.h"

#include "base/ip_address.h"
#include "base/ipv6_address.h"

namespace vvd::desktop {
namespace {

using Item = SummaryMenuItem;

// "&" marks the accelerator in a caption: a cell text shows its own "&" doubled.
std::string CaptionText(std::string_view text) {
  std::string caption;
  for (const char c : text) {
    caption += c;
    // A cell reading R&D becomes R&&D, which the menu displays as R&D again; a single "&" would
    // vanish and underline the D.
    if (c == '&') caption += '&';
  }
  return caption;
}

bool IsConversationPage(SummaryPage page) noexcept {
  return page == SummaryPage::MACConversations || page == SummaryPage::IPv4Conversations ||
         page == SummaryPage::IPv6Conversations || page == SummaryPage::TCPConversations ||
         page == SummaryPage::UDPConversations;
}

// Writes only the listed items, so a later call can override an earlier one for the same item.
void Show(SummaryMenuState& state, std::initializer_list<Item> items, bool visible) {
  for (const Item item : items) state[item].Visible = visible;
}

void Enable(SummaryMenuState& state, std::initializer_list<Item> items, bool enabled) {
  for (const Item item : items) state[item].Enabled = enabled;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new item lacks a caption. The views
// point at string literals and stay valid for the whole run; a value outside the enumeration gives
// an empty view.
std::string_view DesignedCaption(SummaryMenuItem item) noexcept {
  switch (item) {
    case Item::ConversationOpen: return "&Open";
    case Item::ConversationExtract: return "E&xtract";
    case Item::ConversationExtractToSingleFile: return "to single file containing all rows";
    case Item::ConversationExtractToMultipleFiles: return "to multiple files, one per row";
    case Item::ConversationSharkFilter: return "Copy as &Shark Filter";
    case Item::ConversationSharkFilterAToFromB: return "A <-> B";
    case Item::ConversationSharkFilterAToB: return "A -> B";
    case Item::ConversationSharkFilterBToA: return "B -> A";
    case Item::ConversationSharkFilterAToAny: return "A -> Any";
    case Item::ConversationSharkFilterBToAny: return "B -> Any";
    // The empty quotes are a placeholder: SummaryMenuFor replaces this caption with the cell text
    // before it shows the item.
    case Item::ConversationCopyCellToClipboard: return "Copy \"\" to clipboard";
    case Item::ConversationLookup: return "&Lookup via...";
    case Item::ConversationLookupIPAPI: return "IP-API";
    case Item::ConversationToggleMarker: return "Toggle Row &Marker";
    case Item::ConversationPreviousMark: return "&Previous Mark";
    case Item::ConversationNextMark: return "&Next Mark";
    case Item::ConversationUnmarkAll: return "&Unmark all";
    case Item::ConversationGoTo: return "&Go to";
    case Item::ConversationGoToRow: return "&Row";
    case Item::ConversationView: return "&View";
    case Item::ConversationToggleHighlight: return "Toggle &Highlight Mode";
    case Item::ConversationToggleAggregated: return "Toggle &Aggregated Mode";
    case Item::ConversationExportToCSV: return "Export to &CSV";
    case Item::ConversationConfigureDisplay: return "&Configure";
    case Item::EndpointOpen: return "&Open";
    case Item::EndpointExtract: return "E&xtract to";
    case Item::EndpointExtractToSingleFile: return "single file containing all rows";
    case Item::EndpointExtractToMultipleFiles: return "to multiple files, one per row";
    case Item::EndpointSharkFilter: return "Copy as &Shark Filter";
    case Item::EndpointExportToCSV: return "Export to &CSV";
    case Item::EndpointConfigureDisplay: return "&Configure";
    case Item::AddAsMergeFilter: return "Add to &Filterlist";
  }
  return {};
}

SummaryMenuState SummaryMenuFor(const SummaryMenuContext& context) {
  SummaryMenuState state;
  // The cast needs the enumerators to run from 0 without gaps. The count is taken from
  // AddAsMergeFilter, so an item added after that one would get neither a slot nor a caption
  // unless the count changes too.
  for (std::size_t i = 0; i < kSummaryMenuItemCount; ++i)
    state.Items[i].Caption = std::string(DesignedCaption(static_cast<Item>(i)));

  if (context.Mode != cmmMainForm) {
    // The pickers of the task forms: every list, the hidden one too, offers only this.
    state.Menu = SummaryMenuKind::MergeFilter;
    return state;
  }

  const bool selected = context.SelectedRows >= 1;
  // "&Configure" belongs to the main window's use of the window only; this is it.
  if (IsEndpointPage(context.List)) {
    state.Menu = SummaryMenuKind::Endpoint;
    Enable(state, {Item::EndpointSharkFilter, Item::EndpointExtract, Item::EndpointExtractToSingleFile,
                   Item::EndpointExtractToMultipleFiles},
           selected);
    // Hidden on the endpoint pages whatever the selection, so the enabling set just above does not
    // bring it into view.
    state[Item::EndpointExtractToMultipleFiles].Visible = false;
    return state;
  }
  if (!IsConversationPage(context.List)) return state;  // name resolution: no menu

  state.Menu = SummaryMenuKind::Conversation;
  const bool tcp = context.List == SummaryPage::TCPConversations;
  // With 3 marked rows on the TCP page this reads "Export 3 marked lines to &CSV". On the other
  // conversation pages a mark count is ignored and the caption speaks of all rows.
  state[Item::ConversationExportToCSV].Caption =
      tcp && context.MarkedRows > 0 ? "Export " + std::to_string(context.MarkedRows) + " marked lines to &CSV"
                                    : std::string("Export all to &CSV");

  // Items are visible by default, so these are hidden first and shown again below only where the
  // page and the pointer call for them. The order matters: hiding them later would undo those
  // choices.
  Show(state, {Item::ConversationCopyCellToClipboard, Item::ConversationLookup, Item::ConversationView,
               Item::ConversationGoTo, Item::ConversationToggleMarker},
       false);
  const bool copiesCells = tcp || context.List == SummaryPage::IPv4Conversations ||
                           context.List == SummaryPage::IPv6Conversations;
  if (copiesCells && context.RowUnderPointer) {
    state[Item::ConversationCopyCellToClipboard].Caption = "Copy \"" + CaptionText(context.CellText) + "\" to clipboard";
    state[Item::ConversationCopyCellToClipboard].Visible = true;
    // The cache takes the raw text, not the caption form: for a cell R&D the caption holds R&&D,
    // but the clipboard must get R&D.
    state.CellTextCache = context.CellText;
    // Offered on the TCP page alone, and only for a cell that reads as an IPv4 or IPv6 address; a
    // port or a counter leaves it hidden.
    if (tcp) state[Item::ConversationLookup].Visible = IsIPv4Text(context.CellText) || IsIPv6Text(context.CellText);
  }
  if (tcp) Show(state, {Item::ConversationView, Item::ConversationGoTo, Item::ConversationToggleMarker}, true);

  // These act on selected rows, so one row is enough for them and an empty selection greys them.
  Enable(state,
         {Item::ConversationOpen, Item::ConversationSharkFilter, Item::ConversationSharkFilterAToFromB,
          Item::ConversationSharkFilterAToB, Item::ConversationSharkFilterBToA, Item::ConversationSharkFilterAToAny,
          Item::ConversationSharkFilterBToAny, Item::ConversationToggleMarker, Item::ConversationExtract,
          Item::ConversationExtractToSingleFile},
         selected);
  // One file per row differs from a single file only from two rows on, so with one row selected
  // just the single-file item is enabled.
  state[Item::ConversationExtractToMultipleFiles].Enabled = context.SelectedRows >= 2;
  // Moving between marks and clearing them depends on the marks, not on the selection, so these
  // work with no row selected.
  Enable(state, {Item::ConversationPreviousMark, Item::ConversationNextMark, Item::ConversationUnmarkAll},
         context.MarkedRows > 0);
  state[Item::ConversationExportToCSV].Enabled = context.ListRows > 0;
  return state;
}

}  // namespace vvd::desktop
