// The anonymisation lists' CSV files on arbitrary bytes: each of the ten list formats and the
// strings file. No crash, no hang; a refused line lies within the file; what a list file gave
// is written again and read back to the same rows, every line taken; the strings file gives
// back every row it wrote, except the one thing the format cannot say (an original ending in
// "\", which runs into the separator).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "anonymization/anon_list_texts.h"
#include "fuzz_support.h"

namespace {

using vvd::fuzz::Check;
using namespace vvd::anon;
using vvd::tWordPair;

template <typename Row>
void RoundTrip(tAnonList list, std::string_view bytes, std::size_t lineCount) {
  const tListFileRows<Row> read = ReadListFile<Row>(list, bytes, nullptr);
  Check(read.refusedLine <= lineCount);
  Check(read.rows.size() <= lineCount);
  const std::string written = WriteListFile(list, read.rows);
  const tListFileRows<Row> back = ReadListFile<Row>(list, written, nullptr);
  Check(back.refusedLine == 0);
  Check(back.rows.size() == read.rows.size());
  for (std::size_t i = 0; i < read.rows.size(); ++i) Check(RowTexts(back.rows[i]) == RowTexts(read.rows[i]));
}

bool IsBlankText(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

void StringsRoundTrip(std::string_view bytes) {
  const std::vector<tStringReplacementNode> rows = ReadStringsFile(bytes);
  std::vector<const tStringReplacementNode*> kept;
  for (const tStringReplacementNode& row : rows) {
    Check(row.Strings.original.find('#') == std::string::npos);
    // A row whose original is blank is not written.
    if (!IsBlankText(row.Strings.original)) kept.push_back(&row);
  }
  const std::vector<tStringReplacementNode> back = ReadStringsFile(WriteStringsFile(rows));
  Check(back.size() == kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const tStringReplacementNode& row = *kept[i];
    if (row.Strings.original.ends_with('\\')) continue;
    Check(back[i].Strings.original == row.Strings.original);
    Check(back[i].Strings.replacement == row.Strings.replacement);
    Check(back[i].LengthDelta == row.LengthDelta);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t lineCount = SplitFileLines(bytes).size();
  RoundTrip<tMACReplacementNode>(tAnonList::MAC, bytes, lineCount);
  RoundTrip<tWordPair>(tAnonList::VLAN, bytes, lineCount);
  RoundTrip<tIPv4ReplacementNode>(tAnonList::IPv4Address, bytes, lineCount);
  RoundTrip<tIPv4SubnetReplacementNode>(tAnonList::IPv4Subnet, bytes, lineCount);
  RoundTrip<tIPv6ReplacementNode>(tAnonList::IPv6Address, bytes, lineCount);
  RoundTrip<tIPv6SubnetReplacementNode>(tAnonList::IPv6Subnet, bytes, lineCount);
  RoundTrip<tWordPair>(tAnonList::TCPPort, bytes, lineCount);
  RoundTrip<tSocketReplacementNode>(tAnonList::TCPSocket, bytes, lineCount);
  RoundTrip<tWordPair>(tAnonList::UDPPort, bytes, lineCount);
  RoundTrip<tSocketReplacementNode>(tAnonList::UDPSocket, bytes, lineCount);
  StringsRoundTrip(bytes);
  return 0;
}
