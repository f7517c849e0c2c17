#pragma once
// The rule of the TCP corpus test as a plain function (tcp_parser_test.cpp feeds it made-up
// segments): every segment the independent reader calls TCP over Ethernet and IPv4 is judged by
// what the decoder did with it, never by an assumption that real captures hold sound headers
// (crafted ones do not). A segment is decoded; or, where its bytes end before it does (a sliced
// capture, a frame above the largest jumbo frame), kept with its payload marked cut; or found
// faulty as tshark finds it: options that run past the header or the segment where tshark finds
// an option's length invalid or the segment short, a header length below 20 bytes where tshark
// finds it bogus, an option length complained of where tshark finds it invalid.
#include <cstdint>
#include <optional>

#include "parser/frame_parser.h"

namespace vvd::test {

// What the decoder made of one segment.
struct TcpReading {
  tParseResult result = prNotParsed;
  bool wholeInFrame = true;       // the segment captured whole, in a frame of at most 9,018 bytes
  bool optionLengthNamed = false;  // a message complains of an option's length
};

// tshark's expert findings on the segment (tcp.option.len.invalid, tcp.short_segment,
// tcp.bogus_header_length).
struct TsharkTcpView {
  bool optionLengthInvalid = false;
  bool shortSegment = false;
  bool bogusHeaderLength = false;
};

enum class TcpVerdict { Decoded, KeptWithItsPayloadCut, FaultyAsTsharkFindsIt, Wrong };

inline const char* VerdictText(TcpVerdict verdict) {
  switch (verdict) {
    case TcpVerdict::Decoded: return "decoded";
    case TcpVerdict::KeptWithItsPayloadCut: return "kept with the payload cut";
    case TcpVerdict::FaultyAsTsharkFindsIt: return "faulty as tshark finds it";
    case TcpVerdict::Wrong: break;
  }
  return "wrong";
}

// Whether the decoder's reading needs tshark's view to be judged.
inline bool NeedsTshark(const TcpReading& ours) {
  return ours.optionLengthNamed || (ours.wholeInFrame && ours.result != prSuccess);
}

// The verdict on one segment; theirs is nullopt where tshark was not asked (NeedsTshark false).
inline TcpVerdict JudgeTcp(const TcpReading& ours, const std::optional<TsharkTcpView>& theirs) {
  const TsharkTcpView seen = theirs.value_or(TsharkTcpView{});
  if (ours.optionLengthNamed && !seen.optionLengthInvalid) return TcpVerdict::Wrong;
  if (!ours.wholeInFrame) return ours.result == prFailPayloadTruncated ? TcpVerdict::KeptWithItsPayloadCut : TcpVerdict::Wrong;
  switch (ours.result) {
    case prSuccess: return ours.optionLengthNamed ? TcpVerdict::FaultyAsTsharkFindsIt : TcpVerdict::Decoded;
    case prOptionsTruncated:
      return seen.optionLengthInvalid || seen.shortSegment ? TcpVerdict::FaultyAsTsharkFindsIt : TcpVerdict::Wrong;
    case prFailInvalidValues: return seen.bogusHeaderLength ? TcpVerdict::FaultyAsTsharkFindsIt : TcpVerdict::Wrong;
    default: return TcpVerdict::Wrong;
  }
}

}  // namespace vvd::test
