#pragma once
// Texts of the summary window made from plain values: its caption, the page captions, the
// status texts of the selection and of hidden columns, and the hint of a row (the capture files
// it was seen in).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/interface_lists.h"
#include "desktop/summary/number_format.h"

namespace vvd {
class tTracefileList;
}

namespace vvd::desktop {

// "Endpoint and Conversation Summary", then " [" + label + "]" when the label is not empty
// after trimming (the label itself untrimmed).
std::string SummaryWindowCaption(std::string_view windowLabel);
// stem + shown + ")" when every entry is shown, else stem + shown + "/" + total + ")":
// "IPv4 Addresses (12/40)".
std::string PageCaption(std::string_view stem, std::int64_t shown, std::int64_t total);
// "Selected Rows: 2 -  Total Frames: 1,234 - Total Bytes: 56,789" (two blanks after the
// first dash, as designed), the totals grouped by the locale.
std::string SelectionStatusText(std::int64_t rows, std::int64_t frames, std::int64_t bytes, const NumberFormat& format);
// Empty for none, "1 hidden Column", "N hidden Columns".
std::string HiddenColumnsText(int hidden);
// How a status panel of room `available` shares it among the parts of its text (wanted: each
// part's own width; separator: the width between two parts), when the whole does not fit: each
// part gets as much as the others leave it, the short ones all they want and the long ones an
// equal share of the rest, so that no long part crowds out another (each is then shortened on
// its own). The widths as wanted when the whole fits; none below 0.
std::vector<int> SharedPartWidths(const std::vector<int>& wanted, int separator, int available);

// Where "&Open" writes the frames of a row: tempPath ("/" added when missing), then
// "corvane_temp_" + the label + ".pcapng" when the label is not empty after trimming (the
// label untrimmed, made a file name: a "/" in it would name a folder), else
// "corvane_temp.pcapng". The same name every time: each Open replaces the last one's file.
std::string OpenTemporaryFileName(std::string_view tempPath, std::string_view windowLabel);
// When the desktop has no application to hand the written file to: what failed and where the
// frames are, so that the file can be opened by hand.
std::string NoPCAPngApplicationText(std::string_view writtenFile);
// The public look-up page of an address: "http://ip-api.com/#" + the address text.
std::string IPLookupAddress(std::string_view address);

// The hint of a row: the full names of the capture files from its first to its last file
// index, one a line joined by CR LF; indexes outside the list are passed over. With a TCP
// session's interface list, only the files that list names (an empty list names all).
std::string SummaryRowHint(const tTracefileList& files, std::int32_t firstFileIndex, std::int32_t lastFileIndex,
                           const tInterfaceFileIDList* sessionInterfaces = nullptr);

}  // namespace vvd::desktop
