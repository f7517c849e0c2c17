#pragma once
// The types the summary window shares with its callers and its later parts: who opened it (the
// main window, or a task form using it as a filter picker), the filter-picker callback, the
// per-page state, and the table of its nine pages.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/frame_time_stamp.h"
#include "desktop/summary/summary_filter.h"

namespace vvd {
struct tFrameFilter;
}

namespace vvd::desktop {

// Which menus the window offers: the full ones for the main window, only "Add to &Filterlist"
// for the extraction and merge forms.
enum class tConversationMenuMode { cmmMainForm, cmmMergeForm, cmmExtractForm };
using enum tConversationMenuMode;

// Receives each filter the user adds while a task form uses the window as a picker.
using tOnAddFilterFromList = std::function<void(const tFrameFilter& Filter)>;

enum class tHighlightMode { hlmNone, hlmTimeEmbedded };
using enum tHighlightMode;

struct tHighlightTimeEdges {
  tFrameTimeStamp FirstFrameTime;
  tFrameTimeStamp LastFrameTime;
  // Both date-time parts non-zero.
  bool isSet() const noexcept { return FirstFrameTime.datetime.seconds != 0 && LastFrameTime.datetime.seconds != 0; }
};

// Totals of the selected rows of the list whose selection changed last.
struct tSelectedStats {
  std::int64_t TotalFrames = 0;
  std::int64_t TotalBytes = 0;
};

// The state of one page, kept from showing to showing within the program run. The TCP list's
// rows by index and its marked rows live in its model.
struct tTabValues {
  PageFilter Filter;
  std::int32_t currentmarkedrow = 0;  // TCP page: index of the current mark, 0 = none
  std::int32_t CurrentRow = 0;        // index of the row selected last
  tHighlightMode HighlightMode = hlmNone;
  tHighlightTimeEdges HighlightTimeEdges;
  bool AggregatedMode = false;
};

// The pages in page order; the number indexes the per-page state.
enum class SummaryPage : int {
  MACEndpoints,
  IPv4Endpoints,
  IPv6Endpoints,
  MACConversations,
  IPv4Conversations,
  IPv6Conversations,
  TCPConversations,
  UDPConversations,
  NameResolution,
};
inline constexpr int kSummaryPageCount = 9;
// The pages with lists the window fills (all but name resolution).
inline constexpr int kSummaryListPageCount = 8;

struct SummaryPageDescription {
  std::string_view TabSheet;      // object name of the page
  std::string_view List;          // object name of its list
  std::string_view CaptionStem;   // "IPv4 Addresses (" ...; empty for name resolution
  std::string_view UpdatingText;  // status while the list is rebuilt
};

const SummaryPageDescription& DescribePage(SummaryPage page) noexcept;
bool IsEndpointPage(SummaryPage page) noexcept;

}  // namespace vvd::desktop
