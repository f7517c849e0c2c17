#pragma once
// What the replacement lists read and write as text: rows from the replacement dialog's texts,
// a row's two texts, cell texts, in-place edits, and the lines of list files ("# Original,
// Replacement" then one "original,replacement" line per row; socket lists "4,addr,port,addr,
// port"). Plain C++: the list models, the form and the tests use the same functions.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anonymization/anon_list_rows.h"

namespace vvd {
class tConversationStorage;
}

namespace vvd::anon {

// ---- Rows from the replacement dialog's texts (Add, Edit, "&Add && New", Lookup) ------------
// The texts passed the dialog's checks; a text that did not raises the conversion's error.
tMACReplacementNode ReadMACRow(std::string_view original, std::string_view replacement);
tIPv4ReplacementNode ReadIPv4Row(std::string_view original, std::string_view replacement);
tIPv4SubnetReplacementNode ReadIPv4SubnetRow(std::string_view original, std::string_view replacement);
// Prefix length 64, like every other path that makes an IPv6 address row.
tIPv6ReplacementNode ReadIPv6Row(std::string_view original, std::string_view replacement);
tIPv6SubnetReplacementNode ReadIPv6SubnetRow(std::string_view original, std::string_view replacement);
// Strict whole numbers (ConversionError otherwise), low 16 bits kept.
tWordPair ReadNumberRow(std::string_view original, std::string_view replacement);
tSocketReplacementNode ReadSocketRow(std::string_view original, std::string_view replacement);

// Whether the scanned files hold the row's original socket under protocol 6 or 17.
bool SocketSeenInCapture(const tConversationStorage& store, std::uint8_t protocol,
                         const tSocketReplacementNode& row);

// ---- A row's two texts (dialog edits, list files, task file) ---------------------------------
// String rows give their Windows-1252 bytes as UTF-8.
std::pair<std::string, std::string> RowTexts(const tMACReplacementNode& row);
std::pair<std::string, std::string> RowTexts(const tIPv4ReplacementNode& row);
std::pair<std::string, std::string> RowTexts(const tIPv4SubnetReplacementNode& row);
std::pair<std::string, std::string> RowTexts(const tIPv6ReplacementNode& row);
std::pair<std::string, std::string> RowTexts(const tIPv6SubnetReplacementNode& row);
std::pair<std::string, std::string> RowTexts(const tWordPair& row);
std::pair<std::string, std::string> RowTexts(const tSocketReplacementNode& row);
std::pair<std::string, std::string> RowTexts(const tStringReplacementNode& row);

// ---- Cells -------------------------------------------------------------------------------
// The column headers of a list.
std::vector<std::string> AnonListColumns(tAnonList list);
std::string CellText(tAnonList list, const tMACReplacementNode& row, int column);
std::string CellText(tAnonList list, const tIPv4ReplacementNode& row, int column);
std::string CellText(tAnonList list, const tIPv4SubnetReplacementNode& row, int column);
std::string CellText(tAnonList list, const tIPv6ReplacementNode& row, int column);
std::string CellText(tAnonList list, const tIPv6SubnetReplacementNode& row, int column);
std::string CellText(tAnonList list, const tWordPair& row, int column);
std::string CellText(tAnonList list, const tSocketReplacementNode& row, int column);
std::string CellText(tAnonList list, const tStringReplacementNode& row, int column);

// In-place edit of one cell with a typed text: the row as it becomes, or Refused ("Error:
// invalid address format!"), or Ignored (socket cells: the text is dropped).
enum class tCellEdit : std::uint8_t { Changed, Refused, Ignored };
tCellEdit EditCell(tAnonList list, tMACReplacementNode& row, int column, std::string_view text);
tCellEdit EditCell(tAnonList list, tIPv4ReplacementNode& row, int column, std::string_view text);
tCellEdit EditCell(tAnonList list, tIPv4SubnetReplacementNode& row, int column, std::string_view text);
tCellEdit EditCell(tAnonList list, tIPv6ReplacementNode& row, int column, std::string_view text);
tCellEdit EditCell(tAnonList list, tIPv6SubnetReplacementNode& row, int column, std::string_view text);
tCellEdit EditCell(tAnonList list, tWordPair& row, int column, std::string_view text);
tCellEdit EditCell(tAnonList list, tSocketReplacementNode& row, int column, std::string_view text);
// The UTF-8 text becomes Windows-1252 bytes; the delta follows.
tCellEdit EditCell(tAnonList list, tStringReplacementNode& row, int column, std::string_view text);
// Whether a column of the list can be edited in place.
bool IsEditableColumn(tAnonList list, int column);

// ---- List files ------------------------------------------------------------------------------
std::string_view GetListExportHeader(tAnonList list) noexcept;
std::string GetListExportLine(tAnonList list, const tMACReplacementNode& row);
std::string GetListExportLine(tAnonList list, const tIPv4ReplacementNode& row);
std::string GetListExportLine(tAnonList list, const tIPv4SubnetReplacementNode& row);
std::string GetListExportLine(tAnonList list, const tIPv6ReplacementNode& row);
std::string GetListExportLine(tAnonList list, const tIPv6SubnetReplacementNode& row);
std::string GetListExportLine(tAnonList list, const tWordPair& row);
std::string GetListExportLine(tAnonList list, const tSocketReplacementNode& row);

// One line of a list file; false when the line is refused (out is then unspecified). The TCP
// socket list marks SeenInCapture from the store when it has records, else true.
bool ImportListLine(tAnonList list, std::string_view line, const tConversationStorage* store,
                    tMACReplacementNode& out);
bool ImportListLine(tAnonList list, std::string_view line, const tConversationStorage* store,
                    tIPv4ReplacementNode& out);
bool ImportListLine(tAnonList list, std::string_view line, const tConversationStorage* store,
                    tIPv4SubnetReplacementNode& out);
bool ImportListLine(tAnonList list, std::string_view line, const tConversationStorage* store,
                    tIPv6ReplacementNode& out);
bool ImportListLine(tAnonList list, std::string_view line, const tConversationStorage* store,
                    tIPv6SubnetReplacementNode& out);
bool ImportListLine(tAnonList list, std::string_view line, const tConversationStorage* store,
                    tWordPair& out);
bool ImportListLine(tAnonList list, std::string_view line, const tConversationStorage* store,
                    tSocketReplacementNode& out);

// "Error: cannot parse line #" + n + ",aborting".
std::string ImportLineErrorText(std::size_t lineNumber);

// The lines of a list file's bytes: split at LF, a CR before it dropped, Windows-1252 read as
// UTF-8. A last line without LF counts; an empty file has no line.
std::vector<std::string> SplitFileLines(std::string_view bytes);

// A whole list file read into rows: every line holding "#" is skipped, the rest are taken in
// order until the first refused line (counted from 1, skipped lines included).
template <typename Row>
struct tListFileRows {
  std::vector<Row> rows;
  std::size_t refusedLine = 0;  // 0: every line was taken
};
template <typename Row>
tListFileRows<Row> ReadListFile(tAnonList list, std::string_view bytes, const tConversationStorage* store) {
  tListFileRows<Row> result;
  std::size_t lineNumber = 0;
  for (const std::string& line : SplitFileLines(bytes)) {
    ++lineNumber;
    if (line.find('#') != std::string::npos) continue;
    Row row{};
    if (!ImportListLine(list, line, store, row)) {
      result.refusedLine = lineNumber;
      break;
    }
    result.rows.push_back(row);
  }
  return result;
}

// A list file's bytes: the header and a line per row, CR LF, Windows-1252.
template <typename Row>
std::string WriteListFile(tAnonList list, const std::vector<Row>& rows) {
  std::string text(GetListExportHeader(list));
  text += "\r\n";
  for (const Row& row : rows) {
    text += GetListExportLine(list, row);
    text += "\r\n";
  }
  return text;  // every text form is ASCII, which Windows-1252 leaves as it is
}

// ---- The payload strings file -----------------------------------------------------------------
// "# Original,Replacement", then "original,replacement" per row with "," written "\,"; a row
// whose escaped original is blank is left out. Bytes as the rows hold them (Windows-1252).
std::string WriteStringsFile(const std::vector<tStringReplacementNode>& rows);
// Every line without "#": split at commas not preceded by "\", "\," read as ",". No line is
// refused. A string ending in "\" cannot be written so that it reads back (the format has no
// escape for "\").
std::vector<tStringReplacementNode> ReadStringsFile(std::string_view bytes);

}  // namespace vvd::anon
