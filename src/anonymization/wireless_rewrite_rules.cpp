// The rule of 802.11 beacon bodies: network names (SSIDs) replaced, unknown tags kept or left
// out as the settings say.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "anonymization/layer_rewrite_rules.h"
#include "assembly/assembler_table.h"
#include "assembly/wireless_assemblers.h"
#include "parser/wireless_parsers.h"

namespace vvd {
namespace {

// The longest SSID an element may carry; a longer replacement is cut so that every reader
// still takes the element for an SSID.
constexpr std::size_t kMaxSSIDLength = 32;

// The name an SSID element carries: its bytes up to the first zero byte. A hidden network sends
// an empty element or one of zero bytes; either names nothing.
std::string_view NameOf(std::string_view bytes) noexcept { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

void tLayerRewriter::managementBody(tRebuildLayer& layer) {
  if (!params_.WiFiDoReplace) return;  // copied whole, unknown tags included
  auto& body = AssemblerAs<pk80211Management>(*layer.Assembler);
  if (!params_.WiFiKeepUnknownTaggedParams) body.CopyFromParser(ParserAs<pk80211Management>(*layer.Parser), false);
  std::size_t used = 0;
  for (t802dot11TaggedParam& tag : body.TaggedParameters()) {
    if (tag.ParamType != 0 || tag.isUnknown) continue;
    const std::string_view name = NameOf(tag.SSID);
    if (name.empty()) continue;  // a hidden network's element stays as it was
    if (used == ssids_.size()) ssids_.emplace_back();
    std::string& replacement = ssids_[used++];
    replacement = manager_.getReplacementForString(name, qt802dot11);
    if (replacement.size() > kMaxSSIDLength) replacement.resize(kMaxSSIDLength);
    // The element's length follows the new name; the bytes stay with the rewriter until the
    // frame is written.
    tag.SSID = replacement;
    tag.ParamLen = static_cast<std::uint8_t>(replacement.size());
    tag.RawBody = {};
  }
}

}  // namespace vvd
