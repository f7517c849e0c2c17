/*
 * Derives values and control states from preference texts and flags. ScanThresholdMiB is the one
 * reading of the threshold text, so the byte limit and the enabling rule cannot disagree about it.
 */
#include "desktop/preferences/preference_values.h"

#include <limits>

#include "base/base_enums.h"
#include "base/general_helpers.h"
#include "base/lenient_number.h"

namespace vvd::desktop {

namespace {

constexpr std::int64_t kBytesPerMiB = 1'048'576;

}  // namespace

std::int64_t ScanThresholdMiB(std::string_view text) noexcept {
  const LenientReading reading = ReadLenientInt64(text);
  // Zero is kept, not replaced by the default; it is what switches off the last flag of
  // FileSettingsRule.
  if (!reading.hasDigits || reading.value < 0) return kDefaultScanThresholdMiB;
  return reading.value;
}

std::int64_t AutoScanThresholdBytes(std::string_view text) noexcept {
  const std::int64_t mib = ScanThresholdMiB(text);
  // The cap, 8796093022207 MiB, is the largest count whose product with kBytesPerMiB still fits 64
  // bits; larger entries are cut to it before multiplying.
  constexpr std::int64_t kLargestMiB = std::numeric_limits<std::int64_t>::max() / kBytesPerMiB;
  return (mib > kLargestMiB ? kLargestMiB : mib) * kBytesPerMiB;
}

FileSettingsEnabling FileSettingsRule(bool warnUnknownFileFormat, bool warnWhenAddingDirectories,
                                      std::string_view fileScanThreshold) noexcept {
  return {warnUnknownFileFormat, warnWhenAddingDirectories, ScanThresholdMiB(fileScanThreshold) > 0};
}

ScanSettingsEnabling ScanSettingsRule(bool useIntelDB, bool perDirectorySelected, bool globalPathSelected) noexcept {
  // Both path flags also need useIntelDB.
  return {useIntelDB, useIntelDB && perDirectorySelected, useIntelDB && globalPathSelected};
}

StartupSettingsEnabling StartupSettingsRule(bool automaticCheckForUpdate, ProxyConnection connection) noexcept {
  StartupSettingsEnabling enabling;
  enabling.ProxyAddressAndPort = connection == ProxyConnection::ProxyServer;
  // Credentials apply to the system proxy too, while address and port belong to ProxyServer alone.
  enabling.ProxyCredentials = connection != ProxyConnection::Direct;
  enabling.DoNotWarnIfNoConnection = automaticCheckForUpdate;
  enabling.DiscoverProxy = connection == ProxyConnection::SystemProxy;
  return enabling;
}

std::string CleanedDatabaseFileName(std::string_view name) {
  // Either separator counts: "/data\intel.db" passes only "intel.db" to SanitizeFilename.
  const std::size_t separator = name.find_last_of("/\\");
  if (separator == std::string_view::npos) return std::string(name);
  return SanitizeFilename(name.substr(separator + 1));
}

std::string EffectiveDatabaseFileName(std::string_view name) {
  const std::string cleaned = CleanedDatabaseFileName(name);
  const std::string_view trimmed = TrimText(cleaned);
  // Trimming serves this test only; an accepted name keeps its outer blanks.
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return std::string(kDefaultIntelDBFileName);
  return cleaned;
}

}  // namespace vvd::desktop
