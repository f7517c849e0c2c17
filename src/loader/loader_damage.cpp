#include "loader/loader_damage.h"

#include <cstdint>

#include "base/formatting.h"
#include "loader/trace_loader.h"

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

std::vector<tDamageLine> DamageLines(const tTraceLoader& Loader, const std::string& FileName) {
  const std::string file = "\"" + FileName + "\": ";
  const auto prefix = [](bool Fails) { return std::string(Fails ? "Error: " : "Warning: "); };
  std::vector<tDamageLine> lines;
  lines.reserve(Loader.DamageList().size() + 1);
  for (const tLoaderDamage& damage : Loader.DamageList())
    lines.push_back({prefix(damage.Fails()) + file + FormatDamage(damage), damage.Fails()});
  const auto listed = static_cast<std::int64_t>(Loader.DamageList().size());
  // Damage beyond the list may be the part that cost frames.
  if (Loader.DamageCount() > listed)
    lines.push_back({prefix(Loader.DamageFailsFile()) + file + FormatThousands(Loader.DamageCount() - listed) +
                         " more damaged records not listed",
                     Loader.DamageFailsFile()});
  return lines;
}

}  // namespace vvd
