// Radiotap, 802.11 header and beacon-body parsers on arbitrary frames. The first input byte
// chooses whether the 802.11 header is taken as carried by CAPWAP (swapped frame control)
// and the trailer length of the beacon body; the rest is the frame. The walk follows the
// anchors from the radiotap header as the parse master would; every parser also runs on the
// frame at offset 0.
//
// What must hold: no parser reads outside the frame or throws; a successful layer lies inside
// the captured bytes with its next header right after it; the texts and byte lists of the
// tagged parameters lie inside the frame, and each tag's bytes are as long as its length says.
#include <cstddef>
#include <cstdint>
#include <span>

#include "parser/wireless_parsers.h"

namespace {

using namespace vvd;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckInside(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> view) {
  if (view.empty()) return;
  Check(view.data() >= frame.data() && view.data() + view.size() <= frame.data() + frame.size());
}

template <class P>
bool Finish(P& parser, tParseResult result, std::uint32_t offset) {
  for (std::size_t i = 1; i <= parser.getDiagnosticMsgCount(); ++i) (void)parser.getDiagnosticMsg(i).DisplayText();
  if (result != prSuccess) return false;
  Check(parser.LayerSize() >= 2);
  Check(parser.LayerSize() <= parser.CapturedFromHeader());
  Check(parser.NextAnchor().Offset == offset + parser.LayerSize());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  const std::span<const std::uint8_t> frame(data + 1, size - 1);
  const auto wireLength = static_cast<std::uint32_t>(frame.size());

  t802dot11RadioTapParser radiotap(frame, 0, wireLength, 1);
  (void)radiotap.checkIsPlausible();
  std::uint32_t offset = 0;
  if (Finish(radiotap, radiotap.parse(), 0)) offset = radiotap.NextAnchor().Offset;

  for (const std::uint32_t at : {0u, offset}) {
    t802dot11HeaderParser header(frame, at, wireLength, 1);
    header.setParentAnchor({(selector & 1) ? htCAPWAP : htRadiotap, 0});
    (void)header.checkIsPlausible();
    if (!Finish(header, header.parse(), at)) continue;
    const tProtocolAnchor next = header.NextAnchor();
    const auto subType = (selector & 2) ? mgmtftBeacon : header.FrameSubType();
    t802dot11ManagementParser body(subType, frame, next.Offset, wireLength, 1);
    body.setTrailerLength((selector >> 2) & 7u);
    (void)body.checkIsPlausible();
    if (!Finish(body, body.parse(), next.Offset)) continue;
    Check(body.LayerSize() >= 12);
    for (const t802dot11TaggedParam& param : body.TaggedParameters()) {
      CheckInside(frame, std::span(reinterpret_cast<const std::uint8_t*>(param.SSID.data()), param.SSID.size()));
      CheckInside(frame, param.SupportedRates);
      CheckInside(frame, param.ExtendedSupportedRates);
      CheckInside(frame, param.UnknownParam);
      CheckInside(frame, param.RawBody);
      Check(param.RawBody.size() == param.ParamLen);  // tags of length 0 are kept too
    }
  }
  return 0;
}
