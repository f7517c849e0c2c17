#pragma once
// The Snort alert import as the extraction task takes it: one call reads an alert log (text or
// Unified2) with the options of the import, the listed rule files that exist, and gives the
// filters, the metadata entries and the alert count.
#include <cstdint>
#include <string>
#include <vector>

#include "filters/filter_set.h"
#include "filters/import_options.h"
#include "filters/metadata_entry.h"
#include "filters/snort_alert_parser.h"

namespace vvd {

struct tSnortImportResult {
  tFilterSet Filters;
  // The entry of every alert, in order, when AutoImportMetaData is set; empty otherwise. The
  // caller adds those whose key (DictionaryKey(0)) it does not hold yet.
  tMetaDataSet MetaData;
  std::int32_t AlertCount = 0;
  // Listed rule files that do not exist (skipped).
  std::vector<std::string> MissingRuleFiles;
  // A Unified2 file that ends in a damaged record: its alerts before it are kept, this says why
  // reading stopped.
  std::string Warning;
  // Why nothing was imported (the log or a rule file could not be read, the log's text is
  // damaged, the file is no log of a format that is read: tSnortAlertParser::UnknownFormatText);
  // empty on success. Filters and metadata are then empty.
  std::string ErrorText;

  bool Succeeded() const noexcept { return ErrorText.empty(); }
};

// Reads the alert file: the parser takes IgnoreSYN, IgnoreICMP and the label template
// (FilterLabel) from the options, loads the rules of each file of SnortRuleFiles (a comma
// text, base/comma_text.h) that exists (commented rules left out), and reads every alert.
// Progress goes to the handler, which may call Sender.Abort(). Never raises.
tSnortImportResult ImportSnortAlerts(const std::string& Filename, const tImportOptionSet& Options,
                                     const tOnAdvanceAlertPercentProcessed& Progress = {});

}  // namespace vvd
