/*
 * Turns a Snort alert file into a list of alerts, and that list into metadata entries and frame
 * filters. The constructor probes the first bytes and fixes the format, by which execute later
 * picks the text or the Unified2 reader; both append to the same alert list. execute then rebuilds
 * the metadata from that list, while GetFilterList computes its filters afresh on each call. Rules
 * have to be loaded before execute, because the Unified2 reader takes the dictionary while it
 * reads. Both readers report through ReportProgress, whose result carries an abort request back to
 * them.
 */
#include "filters/snort_alert_parser.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>

#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "base/text_lines_file.h"
#include "platform/mapped_file.h"

namespace vvd {

tSnortAlertParser::tSnortAlertParser(std::string Filename) : priv_filename_(std::move(Filename)) {
  std::ifstream file(priv_filename_, std::ios::binary);
  if (!file)
    throw IOError("Error: Cannot open alert file \"" + priv_filename_ + "\" (tSnortAlertParser.create)");
  // One buffer of the larger probe size, 256 bytes, serves both detectors with a single read.
  std::array<char, std::max(kSnortFormatProbeSize, kSnortFastProbeSize)> probe{};
  file.read(probe.data(), static_cast<std::streamsize>(probe.size()));
  // gcount limits the span to the bytes really read: a 3-byte file gives a 3-byte span, and the
  // zero padding of the buffer does not reach the detectors.
  const std::span<const std::uint8_t> first(reinterpret_cast<const std::uint8_t*>(probe.data()),
                                            static_cast<std::size_t>(file.gcount()));
  priv_fileformat_ = DetectSnortAlertFormat(first);
  fastFormat_ = priv_fileformat_ == sfUnknownFormat && LooksLikeSnortFastAlerts(first);
}

std::string tSnortAlertParser::UnknownFormatText() const {
  if (isValidFile()) return {};
  constexpr std::string_view kRead = "alerts are read in the full alert format or as Unified2";
  const std::string name = "\"" + priv_filename_ + "\"";
  if (fastFormat_)
    return "Error: " + name + " holds Snort alerts in the one-line fast format, which is not recognised: " +
           std::string(kRead);
  return "Error: " + name + " is not a Snort alert log: " + std::string(kRead);
}

void tSnortAlertParser::LoadRuleDefinitions(const std::string& Filename, bool IncludeDisabledRules) {
  const log::MethodScope scope("tSnortAlertParser.LoadRuleDefinitions");
  std::error_code error;
  // With the error code, a failed query counts as "no regular file" instead of raising a
  // filesystem exception.
  if (!std::filesystem::is_regular_file(Filename, error)) throw InvalidArgumentError("Rule file does not exist");
  const tTextLinesFile file = LoadTextLines(Filename);
  log::WriteLazy(log::Level::Verbose, [&] {
    return "Alert log file has a total of " + std::to_string(file.Lines.size()) + " lines, including headers and comments";
  });
  for (const std::string& line : file.Lines) {
    if (line.starts_with('#') && !IncludeDisabledRules) continue;
    const std::string lower = LowerCaseAscii(line);
    // The keyword may start at offset 0, 1 or 2, so "alert ", "#alert " and "# alert " all match.
    bool candidate = false;
    // A short line (a blank one) ends before the third character: no position past its end.
    for (std::size_t at = 0; at < 3 && at < lower.size() && !candidate; ++at)
      candidate = std::string_view(lower).substr(at).starts_with("alert ");
    if (!candidate) continue;
    tSnortRule rule;
    // A line without a usable sid makes ParseFromLine return false and is passed over. Rules kept
    // from an earlier file also win over later ones.
    if (rule.ParseFromLine(line)) priv_rules_.try_emplace(rule.SignatureID, std::move(rule));  // the first wins
  }
}

bool tSnortAlertParser::ReportProgress(std::uint64_t Position, std::uint64_t Total) {
  if (Total != 0 && EventOnAlertPercentProcessed_) {
    // With a total of 200, position 1 gives 0 and calls nothing, position 2 gives 1 and calls the
    // handler, position 3 gives 1 again and stays silent.
    const auto percentage = static_cast<std::int32_t>(Position * 100 / Total);
    if (percentage > priv_percentageprocessed_) {
      priv_percentageprocessed_ = percentage;
      EventOnAlertPercentProcessed_(*this, Total, static_cast<std::int32_t>(priv_alerts_.size()), percentage);
    }
  }
  // Tested after the handler, so an Abort called inside it takes effect at this same position.
  return !Aborted();
}

void tSnortAlertParser::ReadTextAlerts() {
  const tTextLinesFile file = LoadTextLines(priv_filename_);
  ReadSnortTextAlerts(file.Lines, priv_alerts_,
                      [this](std::uint64_t position, std::uint64_t total) { return ReportProgress(position, total); });
}

void tSnortAlertParser::ReadUnified2() {
  const log::MethodScope scope("tSnortAlertParser.ReadUnified2");
  platform::MappedFile file;
  const auto opened = file.open(priv_filename_);
  if (opened == platform::MappedFile::OpenResult::Empty) return;
  if (opened != platform::MappedFile::OpenResult::Mapped)
    throw IOError("Error: Cannot open alert file \"" + priv_filename_ + "\": " + file.errorText() +
                  " (tSnortAlertParser.ReadUnified2)");
  const tUnified2ReadResult result =
      ReadUnified2Alerts(file.bytes(), priv_rules_, priv_alerts_,
                         [this](std::uint64_t position, std::uint64_t total) { return ReportProgress(position, total); });
  // A damaged end is recorded instead of thrown, so execute goes on to build metadata for the
  // alerts before it.
  if (result.Failure) {
    priv_UnifiedReadFail_ = true;
    unifiedWarning_ = result.Warning;
    log::Warning(result.Warning);
  }
}

void tSnortAlertParser::execute() {
  const log::MethodScope scope("tSnortAlertParser.execute");
  priv_percentageprocessed_ = 0;
  if (Aborted()) return;
  if (priv_fileformat_ == sfTextAlerts)
    ReadTextAlerts();
  else if (priv_fileformat_ == sfUnified2)
    ReadUnified2();
  // Built aside and moved in last, so an exception on the way leaves the previous metadata list
  // whole. An abort during reading still gets here, with the alerts read so far.
  tMetaDataSet metadata;
  metadata.reserve(priv_alerts_.size());
  for (const tSnortAlert& alert : priv_alerts_) metadata.emplace_back().initialize(alert);
  priv_metadatalist_ = std::move(metadata);
}

void tSnortAlertParser::clear() noexcept {
  priv_alerts_.clear();
  priv_metadatalist_.clear();
}

tFilterSet tSnortAlertParser::GetFilterList() const {
  return SnortAlertFilterSet(priv_alerts_, priv_labeltemplate_, priv_ignoreSYN_, priv_ignoreICMP_);
}

tFilterSet SnortAlertFilterSet(const tSnortAlertList& Alerts, std::string_view LabelTemplate, bool IgnoreSYN,
                               bool IgnoreICMP) {
  tFilterSet set;
  for (const tSnortAlert& alert : Alerts) {
    if ((IgnoreSYN && alert.TCPFlags.contains(tcpSYN)) || (IgnoreICMP && alert.Layer4Protocol == l4ICMP)) continue;
    const tLayer4Protocol protocol = alert.Layer4Protocol;
    if (protocol != l4TCP && protocol != l4UDP && protocol != l4ICMP) continue;
    tFrameFilter filter;
    filter.FilterLabel = alert.getFilterLabel(LabelTemplate);
    if (alert.IPVersion == 4) {
      // Normalised on a copy, so the alert keeps its own source and destination.
      tIPv4SocketPair pair = alert.IPv4SocketPair;
      pair.normalize();
      filter.IPv4Filter.initialize(pair);
      if (protocol == l4ICMP)
        filter.PortFilter.initialize(0);
      else
        filter.PortFilter.initialize(pair, protocol);
    } else if (alert.IPVersion == 6) {
      tIPv6SocketPair pair = alert.IPv6SocketPair;
      pair.normalize();
      filter.IPv6Filter.initialize(pair);
      // The alert names two hosts: with the /64 the addresses are read with, an address
      // whose interface id is 0 would select its whole subnet.
      filter.IPv6Filter.SourceAddress.MaskBitCount = 128;
      filter.IPv6Filter.DestinationAddress.MaskBitCount = 128;
      if (protocol == l4ICMP)
        filter.PortFilter.initialize(0);
      else
        filter.PortFilter.initialize(pair, protocol);
    } else {
      continue;
    }
    // Shared by both IP versions: initialize(0) was given no protocol, so ICMP is set here, after
    // it.
    if (protocol == l4ICMP) filter.PortFilter.Layer4Protocol = l4ICMP;
    set.AddFilter(filter);
  }
  return set;
}

}  // namespace vvd
