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

std::string SummaryRowHint(const tTracefileList& files, std::int32_t firstFileIndex, std::int32_t lastFileIndex,
                           const tInterfaceFileIDList* sessionInterfaces) {
  std::string hint;
  const std::int32_t first = std::max(firstFileIndex, 1);
  const std::int32_t last = std::min(lastFileIndex, files.Count());
  for (std::int32_t index = first; index <= last; ++index) {
    if (sessionInterfaces != nullptr && !FileIndexExistsInList(*sessionInterfaces, index)) continue;
    if (!hint.empty()) hint += "\r\n";
    hint += files.getFile(index).FullName();
  }
  return hint;
}

}  // namespace vvd::desktop
