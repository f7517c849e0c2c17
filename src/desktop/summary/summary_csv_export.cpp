/*
 * Writes a summary list to a CSV file through a temporary sibling that replaces the target only
 * once every line and the closing have succeeded. One vector of fields and one line buffer are
 * reused for the header and every row: the model fills the fields, AppendCsvLine quotes them, and
 * the line goes out in a single write. CsvRowCount has to count exactly the rows the export loops
 * visit, because CsvPercent divides by it.
 */
#include "desktop/summary/summary_csv_export.h"

#include <cstdio>
#include <memory>

#include "desktop/summary/summary_list_model.h"
#include "platform/file_replace.h"

namespace vvd::desktop {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Counts lines and reports the percentage p = (k x 100 + 100) / n when it grows, k counting
// the lines written before this one.
class CsvPercent {
public:
  // Only a reference to the callback is kept, so the callback must outlive this object.
  CsvPercent(std::int64_t total, const CsvProgress& progress) : total_(total), progress_(progress) {}
  void LineWritten() {
    // With 3 lines this gives 33, 66 and 100. With 1000 lines the first nine give 0 and report
    // nothing, and the tenth gives 1.
    const std::int64_t percent = total_ > 0 ? (written_ * 100 + 100) / total_ : 100;
    ++written_;
    if (percent > shown_ && progress_) progress_(static_cast<int>(percent));
    if (percent > shown_) shown_ = percent;
  }

private:
  std::int64_t total_;
  const CsvProgress& progress_;
  std::int64_t written_ = 0;
  std::int64_t shown_ = 0;
};

}  // namespace

void AppendCsvLine(std::string& out, const std::vector<std::string>& fields) {
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) out += ',';
    first = false;
    out += '"';
    for (const char c : field) {
      // A quote is written twice, so the field a"b becomes "a""b".
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
}

NumberFormat CsvNumberFormat(const NumberFormat& listFormat) {
  NumberFormat format = listFormat;
  format.PlainCounts = true;
  format.UpperCaseMAC = true;
  return format;
}

std::int64_t CsvRowCount(const SummaryListModel& model) {
  if (const auto* tcp = dynamic_cast<const TCPConversationListModel*>(&model)) {
    if (!tcp->MarkedRowIndexes().empty()) return static_cast<std::int64_t>(tcp->MarkedRowIndexes().size());
    // Each parent row is a line too: 5 sessions under 2 parents make 7 lines.
    return std::int64_t{tcp->ShownCount()} + tcp->ParentCount();
  }
  return model.ShownCount();
}

std::string ExportSummaryListToCsv(const SummaryListModel& model, const NumberFormat& listFormat, const std::string& target,
                                   const CsvProgress& progress) {
  platform::TemporarySibling temporary;
  if (const int error = temporary.Create(target); error != 0) return platform::ErrorText(error);
  // Declared after the temporary, so that on an early return the file is closed before the
  // temporary is destroyed.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temporary.Path().c_str(), "wb"));
  if (!file) return "cannot open \"" + temporary.Path() + "\"";

  const NumberFormat format = CsvNumberFormat(listFormat);
  std::string line;
  std::vector<std::string> fields;
  const auto writeLine = [&] {
    line.clear();
    AppendCsvLine(line, fields);
    return std::fwrite(line.data(), 1, line.size(), file.get()) == line.size();
  };

  for (int column = 0; column < model.ColumnTotal(); ++column) fields.emplace_back(model.ColumnHeader(column));
  bool written = writeLine();

  CsvPercent percent(CsvRowCount(model), progress);
  const auto* tcp = dynamic_cast<const TCPConversationListModel*>(&model);
  if (tcp != nullptr && !tcp->MarkedRowIndexes().empty()) {
    for (const std::int32_t index : tcp->MarkedRowIndexes()) {
      if (!written) break;
      // Marks are kept by session index, so the index is mapped to its present row first.
      model.ExportFields(model.IndexOfRow(tcp->RowOfIndex(index)), format, fields);
      written = writeLine();
      percent.LineWritten();
    }
  } else {
    for (int top = 0; written && top < model.rowCount(); ++top) {
      const QModelIndex index = model.index(top, 0);
      model.ExportFields(index, format, fields);
      written = writeLine();
      percent.LineWritten();
      // A flat list reports no children, so this loop only runs for the grouped TCP list.
      for (int child = 0; written && child < model.rowCount(index); ++child) {
        model.ExportFields(model.index(child, 0, index), format, fields);
        written = writeLine();
        percent.LineWritten();
      }
    }
  }
  // Closing flushes buffered data, so a full disk may show up only here. The release keeps the
  // deleter from closing the file a second time.
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) return "could not write \"" + temporary.Path() + "\"";
  // Over an existing file, forced to the disk first (PutInPlace).
  if (const int error = temporary.PutInPlace(true); error != 0) return platform::ErrorText(error);
  return {};
}

}  // namespace vvd::desktop
