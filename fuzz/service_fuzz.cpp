// NTP, RTPS, HSRP and NetFlow parsers on arbitrary UDP payloads. The first two input bytes give
// the RTPS section length (big-endian); the rest is the payload, parsed by every parser, with
// its plausibility test and without.
//
// What must hold: no read outside the frame, no exception; a successful layer lies inside the
// captured bytes (RTPS: inside its section) with the next header right after it; RTPS views
// lie inside the section and kept submessages are complete; NetFlow keeps exactly the records
// its header announces or none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "parser/service_parsers.h"

namespace {

using namespace vvd;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckInside(std::span<const std::uint8_t> outer, std::span<const std::uint8_t> view) {
  if (view.empty()) return;
  Check(view.data() >= outer.data() && view.data() + view.size() <= outer.data() + outer.size());
}

template <class P>
bool Finish(P& parser, tParseResult result) {
  for (std::size_t i = 1; i <= parser.getDiagnosticMsgCount(); ++i) (void)parser.getDiagnosticMsg(i).DisplayText();
  if (result != prSuccess) return false;
  Check(parser.LayerSize() <= parser.CapturedFromHeader());
  Check(parser.NextAnchor().Offset == parser.FrameOffset() + parser.LayerSize());
  return true;
}

template <class P>
void ParseOne(std::span<const std::uint8_t> frame) {
  P parser(frame, 0, static_cast<std::uint32_t>(frame.size()), 1);
  (void)parser.checkIsPlausible();
  if (Finish(parser, parser.parse())) Check(parser.LayerSize() >= 2);
  if constexpr (std::is_same_v<P, tNetFlowParser>) {
    if (parser.NetFlowVersion() == 5 && !parser.NetFlowV5Records().empty())
      Check(parser.NetFlowV5Records().size() == parser.NetFlowV5Header().RecordCount);
  }
}

void CheckList(std::span<const std::uint8_t> section, const tRTPSSerializedDataList& list) {
  for (const tRTPSSerializedDataEntry& entry : list) {
    CheckInside(section, entry.Data);
    Check(entry.Data.size() == entry.Available && entry.Available <= entry.DataLength);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t sectionLength = std::uint32_t{data[0]} << 8 | data[1];
  const std::span<const std::uint8_t> frame(data + 2, size - 2);
  ParseOne<tNTPParser>(frame);
  ParseOne<tHSRPParser>(frame);
  ParseOne<tNetFlowParser>(frame);

  tRTPSParser rtps(frame, 0, sectionLength, static_cast<std::uint32_t>(frame.size()), 1);
  if (!Finish(rtps, rtps.parse())) return 0;
  const std::span<const std::uint8_t> section = frame.first(std::min<std::size_t>(sectionLength, frame.size()));
  Check(rtps.LayerSize() == section.size());
  for (const tRTPSSubMessage& sub : rtps.SubMessages()) {
    CheckInside(section, sub.data);
    Check(sub.data.size() == sub.Available);
    CheckInside(section, sub.DataMessage.Data);
    CheckList(section, sub.DataMessage.InlineQoSList);
    CheckList(section, sub.DataMessage.DataList);
  }
  return 0;
}
