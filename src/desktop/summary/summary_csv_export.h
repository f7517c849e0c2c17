#pragma once
// The summary's "Export to &CSV": a list written as comma-separated values, one line per row.
//
// Every field is quoted, a `"` inside doubled; lines end in CR LF; the text is UTF-8 without a
// byte-order mark (the flags' middle dot is C2 B7). The first line holds every column's header
// in column order (hidden and moved columns included). The rows: the TCP list's marked rows by
// ascending index when it has marks (whatever the sort); otherwise every row as the list
// holds it (its filter and sort), the parent rows of the grouped TCP list included with their
// zero values. The fields read as the list shows them except that counts are plain numbers and
// MAC addresses are upper case.
//
// The lines are streamed into a temporary sibling of the target, which is put in place (over
// an existing file) only when complete.
//
//   std::string error = ExportSummaryListToCsv(model, format, "/home/me/tcp.csv",
//                                              [](int percent) { ... });
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/summary/number_format.h"

namespace vvd::desktop {

class SummaryListModel;

// Appends one line: the fields quoted, separated by commas, ended by CR LF.
void AppendCsvLine(std::string& out, const std::vector<std::string>& fields);

// The list's format with the export's differences (plain counts, upper-case MAC).
NumberFormat CsvNumberFormat(const NumberFormat& listFormat);

// The number of lines after the header the export of the model writes.
std::int64_t CsvRowCount(const SummaryListModel& model);

// Called with the whole percentage of lines written each time it grows (1 to 100).
using CsvProgress = std::function<void(int percent)>;

// Writes the model's list to target; "" on success, else the reason (the target is then as it
// was).
std::string ExportSummaryListToCsv(const SummaryListModel& model, const NumberFormat& listFormat, const std::string& target,
                                   const CsvProgress& progress = {});

}  // namespace vvd::desktop
