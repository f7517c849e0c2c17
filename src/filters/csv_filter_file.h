#pragma once
// tCSVFilterFile: reads a CSV filter file, one filter per line, into a filter set.
//
// The file: UTF-8 text (a leading byte-order mark is skipped: spreadsheets write one), lines
// ending in CR LF or LF. Each line is trimmed (bytes of code 32 or less at both ends); an empty
// line or one beginning with "#" is skipped; every other line is read in the line format in
// force and gives at most one filter, or is skipped without a message when it does not fit.
// Fields are the parts between separators taken as they stand: " 10.0.0.1" is no address.
//
//   cpmSingleIP      address                     the address, either direction
//   cpmIPPair        address,address             the pair, both directions
//   cpmSingleSocket  address,port                the address, either direction, and the port, any
//                                                protocol, either direction
//   cpmSocketPair    address,port,address,port   the address pair and the port pair, both
//                                                directions, protocol Any
//   cpm5Tuple        ... ,protocol               as a socket pair with the protocol ("tcp",
//                                                "udp", "icmp", "any", "tcp/udp" in any case)
//
// Addresses are IPv4 dotted quads (prefix length 32) or IPv6 texts (prefix length 64); the
// addresses of a line are of one family. A port field must be a whole decimal number from 1 to
// 65,535 (blanks around it allowed): any other port makes no filter, so that a mistyped port
// never selects another flow (read as "the number it starts with", 65,537 would have been port
// 1 and the address 10.0.0.2 port 10). An unknown protocol makes none.
// cpmSingleIP takes the whole line and ignores the separator. A header line fails its format
// like any other line that does not fit.
//
// Format detection (cpmAuto) reads the file's first line only, trimmed, split at ",":
//   1 field: cpmSingleIP when it is an address; 2 fields: cpmIPPair for two addresses of one
//   family, else cpmSingleSocket for an address and a port; 4 fields: cpmSocketPair, 5 fields:
//   cpm5Tuple (known protocol), each for addresses of one family in fields 1 and 3 and ports in
//   fields 2 and 4; anything else cpmNone. A comment or header as first line gives cpmNone.
//
// Nothing here raises: a file that cannot be read gives a result with the error text, naming
// the file, and the filters read before the failure stay in the list.
#include <cstdint>
#include <string>
#include <string_view>

#include "filters/filter_model.h"
#include "filters/filter_set.h"
#include "filters/import_options.h"

namespace vvd {

// What a reading found. Lines: every line of the file; Filters: lines that gave a filter
// (equal filters counted each time; the set keeps one); Skipped: lines that are neither empty
// nor a comment and gave no filter.
struct tCSVReadResult {
  std::int64_t Lines = 0;
  std::int64_t Filters = 0;
  std::int64_t Skipped = 0;
  std::string ErrorText;  // empty when the whole file was read

  bool Succeeded() const noexcept { return ErrorText.empty(); }
};

// The line format of a first line (trimmed or not), by the detection rules above.
tCSVFilterParseMode DetectCSVFilterParseMode(std::string_view FirstLine, std::string_view CSVSeparator);

// Reads one line (trimmed by the caller; comments are the caller's) in the format into Filter,
// which is initialised first; false when the line does not fit (Filter is then unspecified).
// cpmNone and cpmAuto read nothing.
bool ParseCSVFilterLine(std::string_view Line, tCSVFilterParseMode ParseMode, std::string_view CSVSeparator,
                        tFrameFilter& Filter);

class tCSVFilterFile {
public:
  // With cpmAuto the format is detected at once from the file's first line with the separator
  // "," (getFilterParseMode); any other format is kept. The separator is kept for reading.
  tCSVFilterFile(std::string Filename, tCSVFilterParseMode ParseMode, std::string CSVSeparator);

  // The format of the file's first line with that separator; cpmNone when the file cannot be
  // read.
  static tCSVFilterParseMode getFilterParseMode(const std::string& Filename, std::string_view CSVSeparator);

  // Reads the whole file into FilterList (added to what it holds; equal filters are kept once).
  tCSVReadResult execute();
  // The same over a file's bytes (tests and fuzzing).
  tCSVReadResult executeOnBytes(std::string_view Bytes);
  // Empties FilterList.
  void clear() { priv_filterlist_.Clear(); }

  const std::string& Filename() const noexcept { return priv_filename_; }
  tCSVFilterParseMode ParseMode() const noexcept { return priv_parsemode_; }
  const std::string& CSVSeparator() const noexcept { return priv_separator_; }
  void setCSVSeparator(std::string Value) { priv_separator_ = std::move(Value); }
  const tFilterSet& FilterList() const noexcept { return priv_filterlist_; }
  tFilterSet& FilterList() noexcept { return priv_filterlist_; }

private:
  // Handles one line as read from the file (line break removed).
  void readLine(std::string_view Line, tCSVReadResult& Result);

  std::string priv_filename_;
  tCSVFilterParseMode priv_parsemode_ = cpmNone;
  std::string priv_separator_;
  tFilterSet priv_filterlist_;
  tFrameFilter scratch_;  // reused for every line
};

}  // namespace vvd
