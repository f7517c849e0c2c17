// Tunnel parsers (GRE, ERSPAN, GTPv1, AYIYA, VXLAN, Geneve, CAPWAP, TZSP) on arbitrary frames.
// The first input byte chooses the offset at which the header starts (0 to 15); the rest is
// the frame. Every parser runs on it, with its plausibility test and without.
//
// What must hold: no parser reads outside the frame or throws; a successful layer lies inside
// the captured bytes with its next header right after it; the views a parser keeps (identity,
// signature, radio MAC, radio header serial) lie inside the frame; an AYIYA identity is 2 to the
// power of its length code bytes long (1 to 32,768).
#include <cstddef>
#include <cstdint>
#include <span>

#include "parser/tunnel_parsers.h"

namespace {

using namespace vvd;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckInside(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> view) {
  if (view.empty()) return;
  Check(view.data() >= frame.data() && view.data() + view.size() <= frame.data() + frame.size());
}

template <class P, class Extra>
void ParseOne(std::span<const std::uint8_t> frame, std::uint32_t offset, Extra&& extra) {
  P parser(frame, offset, static_cast<std::uint32_t>(frame.size()), 1);
  (void)parser.checkIsPlausible();
  const tParseResult result = parser.parse();
  for (std::size_t i = 1; i <= parser.getDiagnosticMsgCount(); ++i) (void)parser.getDiagnosticMsg(i).DisplayText();
  if (result != prSuccess) return;
  Check(parser.LayerSize() >= 4);
  Check(parser.LayerSize() <= parser.CapturedFromHeader());
  Check(parser.NextAnchor().Offset == offset + parser.LayerSize());
  extra(parser);
}

template <class P>
void ParseOne(std::span<const std::uint8_t> frame, std::uint32_t offset) {
  ParseOne<P>(frame, offset, [](const P&) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t offset = data[0] & 0x0Fu;
  const std::span<const std::uint8_t> frame(data + 1, size - 1);
  for (const std::uint32_t at : {0u, offset}) {
    ParseOne<tGREParser>(frame, at);
    ParseOne<tERSPANParser>(frame, at);
    ParseOne<tGTPv1Parser>(frame, at);
    ParseOne<tAYIYAParser>(frame, at, [&](const tAYIYAParser& p) {
      CheckInside(frame, p.Identity());
      CheckInside(frame, p.Signature());
      Check(p.Identity().size() == p.IDLength() && p.Signature().size() == p.SignatureLength());
      Check(p.IDLength() == std::uint32_t{1} << p.IDLengthCode() && p.LayerSize() == 8u + p.IDLength() + p.SignatureLength());
    });
    ParseOne<tVXLANParser>(frame, at);
    ParseOne<tGeneveParser>(frame, at, [&](const tGeneveParser& p) { Check(p.LayerSize() == 8u + p.OptionLength()); });
    ParseOne<tCAPWAPParser>(frame, at, [&](const tCAPWAPParser& p) {
      CheckInside(frame, p.RadioMACAddress());
      Check(p.LayerSize() == p.HeaderLength() * 4u);
    });
    ParseOne<tTZSPParser>(frame, at, [&](const tTZSPParser& p) { CheckInside(frame, p.WLANRadioHdrSerial()); });
  }
  return 0;
}
