#include "loader/loader_damage.h"

#include "base/formatting.h"

namespace vvd {

std::string_view DamageKindName(tDamageKind Kind) noexcept {
  switch (Kind) {
    case dkTruncated: return "truncated";
    case dkCorrupt: return "corrupt";
    case dkUnsupported: return "unsupported";
    case dkIO: return "I/O error";
  }
  return "corrupt";
}

namespace {

std::string_view EffectText(tDamageEffect Effect) noexcept {
  switch (Effect) {
    case deFrameKept: return "frame kept whole";
    case deBlockSkipped: return "block skipped";
    case deFrameCut: return "frame cut";
    case deFrameSkipped: return "frame skipped";
    case deReadingStopped: return "reading stopped here";
  }
  return {};
}

}  // namespace

std::string FormatDamage(const tLoaderDamage& Damage) {
  std::string text;
  if (Damage.FrameIndex > 0) text = "frame " + std::to_string(Damage.FrameIndex) + " at ";
  text += "offset " + FormatThousands(Damage.FileOffset) + ": ";
  text += DamageKindName(Damage.Kind);
  if (!Damage.Detail.empty()) {
    text += ": ";
    text += Damage.Detail;
  }
  text += "; ";
  text += EffectText(Damage.Effect);
  return text;
}

}  // namespace vvd
