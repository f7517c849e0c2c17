#include "desktop/summary/extract_runner.h"

#include <algorithm>
#include <exception>

namespace vvd::desktop {
namespace {

tExtractionParameters Started(const ExtractSelection& selection) {
  tExtractionParameters parameters;
  parameters.initialize();
  parameters.TraceFileList = selection.Files;
  parameters.FilterList = selection.Filters;
  parameters.ActiveInterfaceList = selection.Interfaces;
  parameters.TotalExpectedFrameCount = selection.TotalFrames;
  return parameters;
}

std::string WithError(std::string text) {
  return text.starts_with("Error: ") ? text : "Error: " + text;
}

}  // namespace

tMultiWriteMode WriteModeOfPage(SummaryPage page) noexcept {
  switch (page) {
    case SummaryPage::MACEndpoints: return mwmEtherEndpoint;
    case SummaryPage::IPv4Endpoints:
    case SummaryPage::IPv6Endpoints: return mwmIPEndpoint;
    case SummaryPage::MACConversations: return mwmEtherConversation;
    case SummaryPage::IPv4Conversations:
    case SummaryPage::IPv6Conversations: return mwmIPConversation;
    case SummaryPage::TCPConversations:
    case SummaryPage::UDPConversations: return mwmL4Conversation;
    case SummaryPage::NameResolution: break;
  }
  return mwmNone;
}

std::string PerRowSchema(const std::string& directory, const std::string& pattern) {
  std::string schema = directory;
  if (!schema.empty() && schema.back() != '/') schema += '/';
  std::string tail = pattern;
  std::replace(tail.begin(), tail.end(), '\\', '/');
  return schema + tail;
}

tExtractionParameters SingleFileParameters(const ExtractSelection& selection, const std::string& target,
                                           bool replaceExisting) {
  tExtractionParameters parameters = Started(selection);
  parameters.ExtractionMode = xmSingleFile;
  parameters.InterfaceTransferScope = itsKeepActive;
  parameters.OutputSchema = target;
  parameters.WriteMode = WriteModeOfPage(selection.Page);
  parameters.ReplaceExistingTarget = replaceExisting;
  return parameters;
}

tExtractionParameters PerRowParameters(const ExtractSelection& selection, const std::string& directory,
                                       const std::string& pattern, std::uint8_t truncationLayer) {
  tExtractionParameters parameters = Started(selection);
  parameters.ExtractionMode = xmFilePerConversation;
  parameters.OutputSchema = PerRowSchema(directory, pattern);
  parameters.TruncateAfterLayer = truncationLayer;
  return parameters;
}

std::string ExtractProgressText(int percent) {
  return "Status: Extracting frames (" + std::to_string(std::clamp(percent, 0, 100)) + "% complete)";
}

ExtractOutcome ExtractRunner::Run(const ExtractSelection& selection, const tExtractionParameters& parameters) const {
  ExtractOutcome outcome;
  try {
    tTaskProcessorExtract task(selection.Storage, parameters);
    task.setOnNextFile([&](tTaskProcessorExtract&, std::int32_t, tTracefileEntry& entry, bool& skip) {
      // The task also announces the files it skips; only a file read counts.
      if (skip) return;
      outcome.LastSourceFile = entry.FullName();
      if (callbacks_.OnNextFile) callbacks_.OnNextFile(entry.FileName());
    });
    task.setOnAdvancePercentageProcessed([&](tTaskProcessor&, tTracefileEntry*, std::int32_t percent) {
      if (callbacks_.OnProgress) callbacks_.OnProgress(std::clamp(percent, 0, 100));
    });
    // An output that cannot be written (one file per row whose name exists, a folder that
    // cannot be written into) ends the run, named in its error; the files written before stay.
    task.setOnErrorProcessingFrame([](const tTracefileEntry*, std::uint64_t, tATErrorLocation location, bool& abort) {
      abort = location == ateWriter;
    });
    outcome.Result = task.execute();
    if (outcome.Result == ecFailure) outcome.Error = WithError(task.LastErrorText());
  } catch (const std::exception& failure) {
    outcome.Result = ecFailure;
    outcome.Error = WithError(failure.what());
  }
  return outcome;
}

}  // namespace vvd::desktop
