#include "anonymization/payload_string_replacement.h"

#include <algorithm>
#include <string>

#include "base/general_helpers.h"

namespace vvd {
namespace {

std::uint8_t FoldASCII(std::uint8_t byte) noexcept {
  return byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte + ('a' - 'A')) : byte;
}

std::string PatternBytes(const std::string& text) {
  return text.find('|') == std::string::npos ? text : HexPatternToBinary(text);
}

// Every occurrence of search in source, scanned left to right without overlaps.
void ReplaceAll(std::span<const std::uint8_t> source, const std::string& search, const std::string& replacement,
                bool caseInsensitive, std::vector<std::uint8_t>& out) {
  out.clear();
  const std::size_t n = search.size();
  std::size_t i = 0;
  while (i < source.size()) {
    bool match = source.size() - i >= n;
    for (std::size_t k = 0; match && k < n; ++k) {
      const auto a = source[i + k];
      const auto b = static_cast<std::uint8_t>(search[k]);
      match = caseInsensitive ? FoldASCII(a) == FoldASCII(b) : a == b;
    }
    if (match) {
      out.insert(out.end(), replacement.begin(), replacement.end());
      i += n;
    } else {
      out.push_back(source[i++]);
    }
  }
}

}  // namespace

void ReplacePayloadStrings(std::span<const std::uint8_t> payload, const tAnonymizeParameters& parameters,
                           std::vector<std::uint8_t>& out) {
  out.assign(payload.begin(), payload.end());
  std::vector<std::uint8_t> work;
  for (const tANSIStringPair& pair : parameters.PayloadReplacementStrings) {
    const std::string search = PatternBytes(pair.original);
    if (search.empty()) continue;
    std::string replacement = PatternBytes(pair.replacement);
    if (!parameters.PayloadDoNotEnforceSameLength) replacement.resize(search.size(), ' ');
    ReplaceAll(out, search, replacement, parameters.PayLoadDoReplaceCaseInsensitve, work);
    out.swap(work);
  }
}

}  // namespace vvd
