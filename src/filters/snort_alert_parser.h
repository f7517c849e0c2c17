#pragma once
// tSnortAlertParser: imports the alerts Snort wrote for a capture (a text alert log or a
// Unified2 file, optionally with the rule file that names the rules) as a filter set, one
// conversation filter per alert flow, and a metadata set, one entry per alert.
//
//   tSnortAlertParser parser(alertFile);          // the format is known now
//   if (!parser.isValidFile()) ...;
//   parser.setIgnoreSYN(...); parser.setIgnoreICMP(...); parser.setLabelTemplate("<sid>: <rulename>");
//   parser.LoadRuleDefinitions(ruleFile, false);  // optional, before execute
//   parser.execute();
//   tFilterSet filters = parser.GetFilterList();
//   const tMetaDataSet& metadata = parser.MetaDataList();
//
// The readers are in filters/snort_alert_readers.h. One thread uses a parser; Abort may be
// called from another one and ends execute at the next line or record.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "filters/filter_set.h"
#include "filters/metadata_entry.h"
#include "filters/snort_alert_readers.h"
#include "filters/snort_alerts.h"

namespace vvd {

class tSnortAlertParser;

// The filters of alerts (see tSnortAlertParser::GetFilterList).
tFilterSet SnortAlertFilterSet(const tSnortAlertList& Alerts, std::string_view LabelTemplate, bool IgnoreSYN,
                               bool IgnoreICMP);

// Progress of execute: the total (lines of a text log, bytes of a Unified2 file), the alerts
// in the list and the whole percentage read; called when the percentage grows.
using tOnAdvanceAlertPercentProcessed = std::function<void(tSnortAlertParser& Sender, std::uint64_t FileSize,
                                                           std::int32_t AlertsAdded, std::int32_t PercentageParsed)>;

class tSnortAlertParser {
public:
  static constexpr const char* kDefaultLabelTemplate = "<rulename>";

  // Reads the file's first bytes to tell its format (DetectSnortAlertFormat). IOError
  // "Error: Cannot open alert file "<name>" (tSnortAlertParser.create)" when it cannot be
  // read.
  explicit tSnortAlertParser(std::string Filename);
  tSnortAlertParser(const tSnortAlertParser&) = delete;
  tSnortAlertParser& operator=(const tSnortAlertParser&) = delete;

  const std::string& Filename() const noexcept { return priv_filename_; }
  tSnortAlertFileFormat FileFormat() const noexcept { return priv_fileformat_; }
  bool isValidFile() const noexcept { return priv_fileformat_ != sfUnknownFormat; }
  // A file of unknown format that holds Snort's one-line "fast" alerts (LooksLikeSnortFastAlerts).
  bool FastAlertFormat() const noexcept { return fastFormat_; }
  // Why a file of unknown format is not read, naming it ("Error: "<name>" is not a Snort alert
  // log: ..."; Snort's one-line fast format is named as such); empty for a file that is read.
  std::string UnknownFormatText() const;

  // The label of the filters: "<sid>", "<rulename>" and "<classification>" are replaced.
  const std::string& LabelTemplate() const noexcept { return priv_labeltemplate_; }
  void setLabelTemplate(std::string Value) { priv_labeltemplate_ = std::move(Value); }
  // No filter for alerts with the SYN flag, or for ICMP alerts (they keep their metadata).
  bool IgnoreSYN() const noexcept { return priv_ignoreSYN_; }
  void setIgnoreSYN(bool Value) noexcept { priv_ignoreSYN_ = Value; }
  bool IgnoreICMP() const noexcept { return priv_ignoreICMP_; }
  void setIgnoreICMP(bool Value) noexcept { priv_ignoreICMP_ = Value; }

  // Adds the rules of a Snort rule file: lines with "alert " at character 1, 2 or 3 (letter
  // case ignored); lines starting with "#" only with IncludeDisabledRules. The first rule of a
  // signature id is kept. InvalidArgumentError "Rule file does not exist" for a missing file;
  // IOError naming the file when it cannot be read.
  void LoadRuleDefinitions(const std::string& Filename, bool IncludeDisabledRules);
  const tSnortRuleDictionary& Rules() const noexcept { return priv_rules_; }

  // Appends the alerts of the file to the alert list (nothing for an unknown format), then
  // makes the metadata list anew: one entry per alert of the list, in order. A text log's
  // invalid alert time raises ConversionError (see the readers) and leaves the metadata list
  // as it was; a file that cannot be read raises IOError naming it. A Unified2 file that ends
  // in an unknown, damaged or cut record keeps the alerts before it, logs the warning and sets
  // UnifiedFileReadFailure. After Abort the lists hold what was read so far.
  void execute();
  // Ends a running execute soon, and makes later ones read nothing (safe from another thread).
  void Abort() noexcept { abort_.store(true, std::memory_order_relaxed); }
  bool Aborted() const noexcept { return abort_.load(std::memory_order_relaxed); }

  bool UnifiedFileReadFailure() const noexcept { return priv_UnifiedReadFail_; }
  // The warning of that failure; empty without one.
  const std::string& UnifiedFileReadWarning() const noexcept { return unifiedWarning_; }

  void AddAlertToList(const tSnortAlert& Alert) { priv_alerts_.push_back(Alert); }
  const tSnortAlertList& AlertList() const noexcept { return priv_alerts_; }
  const tMetaDataSet& MetaDataList() const noexcept { return priv_metadatalist_; }
  // Empties the alert list and the metadata list.
  void clear() noexcept;

  // A new set: for each alert in order, a conversation filter between its two addresses (IPv4,
  // else IPv6; host addresses) with a port part of its protocol and two ports (TCP, UDP) or an
  // ICMP port part (ICMP), labelled by LabelTemplate. Alerts of other protocols and those left
  // out by IgnoreSYN or IgnoreICMP give none; of alerts of one flow the first gives the
  // filter and its label.
  tFilterSet GetFilterList() const;

  void setOnAdvanceAlertPercentProcessed(tOnAdvanceAlertPercentProcessed Handler) {
    EventOnAlertPercentProcessed_ = std::move(Handler);
  }

private:
  // Reports progress (when the percentage grew); false once Abort was called.
  bool ReportProgress(std::uint64_t Position, std::uint64_t Total);
  void ReadTextAlerts();
  void ReadUnified2();

  tOnAdvanceAlertPercentProcessed EventOnAlertPercentProcessed_;
  std::string priv_filename_;
  tSnortAlertFileFormat priv_fileformat_ = sfUnknownFormat;
  bool fastFormat_ = false;  // Snort's one-line alerts, which are not read
  std::string priv_labeltemplate_ = kDefaultLabelTemplate;
  tSnortAlertList priv_alerts_;
  tSnortRuleDictionary priv_rules_;
  tMetaDataSet priv_metadatalist_;
  bool priv_ignoreSYN_ = false;
  bool priv_ignoreICMP_ = false;
  bool priv_UnifiedReadFail_ = false;
  std::string unifiedWarning_;
  std::int32_t priv_percentageprocessed_ = 0;
  std::atomic<bool> abort_{false};
};

}  // namespace vvd
