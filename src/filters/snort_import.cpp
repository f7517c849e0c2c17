/*
 * Runs a whole alert import in one call and reports failures in the result instead of raising
 * them. The parser is configured and given its rules first, then executed, and only then are the
 * count, filters and metadata taken from it.
 */
#include "filters/snort_import.h"

#include <exception>
#include <filesystem>

#include "base/comma_text.h"

namespace vvd {

tSnortImportResult ImportSnortAlerts(const std::string& Filename, const tImportOptionSet& Options,
                                     const tOnAdvanceAlertPercentProcessed& Progress) {
  tSnortImportResult result;
  try {
    tSnortAlertParser parser(Filename);
    // A file of another format is refused by name: it is no log without alerts.
    if (!parser.isValidFile()) {
      result.ErrorText = parser.UnknownFormatText();
      return result;
    }
    parser.setIgnoreSYN(Options.IgnoreSYN);
    parser.setIgnoreICMP(Options.IgnoreICMP);
    parser.setLabelTemplate(Options.FilterLabel);
    if (Progress) parser.setOnAdvanceAlertPercentProcessed(Progress);
    for (const std::string& ruleFile : SplitCommaText(Options.SnortRuleFiles)) {
      std::error_code error;
      // Tested here first, because LoadRuleDefinitions would raise for a missing file and end the
      // whole import.
      if (!std::filesystem::is_regular_file(ruleFile, error)) {
        result.MissingRuleFiles.push_back(ruleFile);
        continue;
      }
      parser.LoadRuleDefinitions(ruleFile, false);
    }
    parser.execute();
    result.AlertCount = static_cast<std::int32_t>(parser.AlertList().size());
    result.Filters = parser.GetFilterList();
    if (Options.AutoImportMetaData) result.MetaData = parser.MetaDataList();
    result.Warning = parser.UnifiedFileReadWarning();
  } catch (const std::exception& error) {
    // The exception may come after part of the result was filled, so the result is reset; only the
    // list of missing rule files is carried over.
    const std::vector<std::string> missing = std::move(result.MissingRuleFiles);
    result = tSnortImportResult{};
    result.MissingRuleFiles = missing;
    result.ErrorText = error.what();
  }
  return result;
}

}  // namespace vvd
