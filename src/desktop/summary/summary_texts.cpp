/*
 * Builds the window's texts, and the widths of its status parts, from values passed in. The
 * functions keep no state and do not depend on one another, so they can be called in any order.
 */
#include "desktop/summary/summary_texts.h"

#include <algorithm>

#include "base/general_helpers.h"
#include "fileset/tracefile_list.h"

namespace vvd::desktop {

std::string SummaryWindowCaption(std::string_view windowLabel) {
  std::string caption = "Endpoint and Conversation Summary";
  if (!TrimText(windowLabel).empty()) {
    caption += " [";
    caption += windowLabel;
    caption += "]";
  }
  return caption;
}

std::string OpenTemporaryFileName(std::string_view tempPath, std::string_view windowLabel) {
  std::string name(tempPath);
  // An empty path gets no slash, which would turn the relative name into one in the root folder.
  if (!name.empty() && name.back() != '/') name += '/';
  if (TrimText(windowLabel).empty()) return name + "corvane_temp.pcapng";
  return name + "corvane_temp_" + SanitizeFilename(windowLabel) + ".pcapng";
}

std::string NoPCAPngApplicationText(std::string_view writtenFile) {
  return "No application is registered for PCAPng files, so the frames could not be opened. They were written to \"" +
         std::string(writtenFile) + "\".";
}

std::string IPLookupAddress(std::string_view address) { return "http://ip-api.com/#" + std::string(address); }

std::string PageCaption(std::string_view stem, std::int64_t shown, std::int64_t total) {
  // The stem already ends in the opening parenthesis, as in "IPv4 Addresses (", so only the
  // closing one is added here.
  std::string caption(stem);
  caption += std::to_string(shown);
  if (shown != total) caption += "/" + std::to_string(total);
  caption += ")";
  return caption;
}

std::string SelectionStatusText(std::int64_t rows, std::int64_t frames, std::int64_t bytes, const NumberFormat& format) {
  return "Selected Rows: " + std::to_string(rows) + " -  Total Frames: " + GroupedNumberText(frames, format) +
         " - Total Bytes: " + GroupedNumberText(bytes, format);
}

std::string HiddenColumnsText(int hidden) {
  if (hidden <= 0) return {};
  if (hidden == 1) return "1 hidden Column";
  return std::to_string(hidden) + " hidden Columns";
}

std::vector<int> SharedPartWidths(const std::vector<int>& wanted, int separator, int available) {
  // Summed in 64 bits so that large widths cannot overflow an int; a negative width counts as 0.
  std::int64_t whole = 0;
  for (const int width : wanted) whole += std::max(width, 0);
  // The size is unsigned, so without the test for an empty list size() - 1 would wrap to a huge
  // number.
  const auto separators = wanted.empty() ? 0 : static_cast<std::int64_t>(wanted.size() - 1) * separator;
  std::vector<int> shares(wanted.size(), 0);
  if (whole + separators <= available) {
    for (std::size_t i = 0; i < wanted.size(); ++i) shares[i] = std::max(wanted[i], 0);
    return shares;
  }
  // The narrowest first: each takes what it wants up to an equal share of what is left.
  std::vector<std::size_t> order(wanted.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&wanted](std::size_t a, std::size_t b) { return wanted[a] < wanted[b]; });
  // When the separators alone use up the room, this is 0 and each part gets width 0.
  std::int64_t left = std::max<std::int64_t>(available - separators, 0);
  // Wanted 100, 10 and 60 with separator 5 and room 110 leaves 100 to share. The 10 is below its
  // share of 33 and is met in full, leaving 90; the 60 is cut to 45, and the 100 gets the last 45.
  // The result, in the original order, is 45, 10, 45.
  for (std::size_t taken = 0; taken < order.size(); ++taken) {
    const std::int64_t share = left / static_cast<std::int64_t>(order.size() - taken);
    const std::int64_t width = std::min<std::int64_t>(std::max(wanted[order[taken]], 0), share);
    shares[order[taken]] = static_cast<int>(width);
    left -= width;
  }
  return shares;
}

std::string SummaryRowHint(const tTracefileList& files, std::int32_t firstFileIndex, std::int32_t lastFileIndex,
                           const tInterfaceFileIDList* sessionInterfaces) {
  std::string hint;
  // File indexes count from 1. With four files a range of 0 to 9 is cut to 1 to 4, and a range
  // wholly outside the list gives an empty hint.
  const std::int32_t first = std::max(firstFileIndex, 1);
  const std::int32_t last = std::min(lastFileIndex, files.Count());
  for (std::int32_t index = first; index <= last; ++index) {
    if (sessionInterfaces != nullptr && !FileIndexExistsInList(*sessionInterfaces, index)) continue;
    // Added before each name but the first, so the hint does not end in a line break.
    if (!hint.empty()) hint += "\r\n";
    hint += files.getFile(index).FullName();
  }
  return hint;
}

}  // namespace vvd::desktop
