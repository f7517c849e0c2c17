/*
 * Turns a selection of summary rows into extraction parameters, runs one extraction task with them
 * and words what came of it. The two parameter builders share a common start; the caller passes
 * their result to Run together with the selection, whose storage the task reads. Run collects
 * everything into one ExtractOutcome, and the text functions read only that outcome, so they work
 * after the task is gone. A std::exception raised on the way becomes the outcome's error text
 * instead of reaching the caller.
 */
#include "desktop/summary/extract_runner.h"

#include <algorithm>
#include <exception>

#include "base/user_texts.h"
#include "platform/file_info.h"

namespace vvd::desktop {
namespace {

// Sets what both modes share. initialize() comes first so that it cannot undo the assignments. The
// selection holds plain pointers to its files and filters, so both must outlive the run.
tExtractionParameters Started(const ExtractSelection& selection) {
  tExtractionParameters parameters;
  parameters.initialize();
  parameters.TraceFileList = selection.Files;
  parameters.FilterList = selection.Filters;
  parameters.ActiveInterfaceList = selection.Interfaces;
  parameters.TotalExpectedFrameCount = selection.TotalFrames;
  return parameters;
}

}  // namespace

// The switch has no default label, so a compiler can warn when a page is added without a mode.
// Address families share a mode, as do TCP and UDP.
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
  // An empty directory gets no slash, which would move a relative pattern to the root of the file
  // system.
  if (!schema.empty() && schema.back() != '/') schema += '/';
  std::string tail = pattern;
  // Only the pattern is converted, since a backslash is a legal character in a Linux directory
  // name. "/data" with "a\b.pcapng" gives "/data/a/b.pcapng".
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

std::vector<std::string> ExtractDoneParts(const ExtractOutcome& outcome, const std::string& place,
                                          const NumberFormat& format) {
  // Only a count of exactly 1 takes the singular: "1 frame", but "0 frames".
  const auto counted = [&format](std::int64_t count, const char* one, const char* many) {
    return GroupedNumberText(count, format) + " " + (count == 1 ? one : many);
  };
  const auto files = static_cast<std::int64_t>(outcome.OutputFiles.size());
  std::vector<std::string> parts;
  // A stop and an error share the wording up to the last words. Both name files and no frames,
  // because Run leaves FramesWritten at 0 for them.
  const bool stopped = outcome.Result == ecAbort;
  if (!outcome.Error.empty() || stopped)
    parts.push_back(files == 0 ? "Extraction stopped: no file written to \"" + place + "\""
                               : "Extraction stopped: " + counted(files, "file", "files") + " written to \"" + place +
                                     (stopped ? "\" before the stop" : "\" before the error"));
  else
    parts.push_back("Extracted " + counted(outcome.FramesWritten, "frame", "frames") + " into " +
                    counted(files, "file", "files") +
                    (files == 1 && outcome.OutputFiles.front() == place ? ": \"" : " in \"") + place + "\"");
  if (outcome.FrameErrors > 0)
    parts.push_back(counted(outcome.FrameErrors, "frame", "frames") + " not extracted (see the log)");
  // The first record is spelled out and the rest are counted: three records end in "(2 more on the
  // log)".
  if (!outcome.Damage.empty()) {
    std::string damage = outcome.Damage.front();
    if (outcome.Damage.size() > 1)
      damage += " (" + GroupedNumberText(static_cast<std::int64_t>(outcome.Damage.size() - 1), format) + " more on the log)";
    parts.push_back(std::move(damage));
  }
  return parts;
}

std::string ExtractDoneText(const ExtractOutcome& outcome, const std::string& place, const NumberFormat& format) {
  std::string text;
  // The separator goes in front of a part once there is text before it, so none leads or trails.
  for (const std::string& part : ExtractDoneParts(outcome, place, format)) text += (text.empty() ? "" : " - ") + part;
  return text;
}

std::vector<std::string> ExtractLogLines(const ExtractOutcome& outcome, const std::string& place,
                                         const NumberFormat& format) {
  std::vector<std::string> lines = outcome.Damage;
  // The prefix is added here because Run stores a frame error's bare text, while Error already
  // carries its prefix.
  if (outcome.FrameErrors > 0 && !outcome.LastFrameError.empty()) lines.push_back(WithErrorPrefix(outcome.LastFrameError));
  const std::string done = ExtractDoneText(outcome, place, format);
  lines.push_back(outcome.Error.empty() ? done : done + ": " + outcome.Error);
  return lines;
}

std::string ExtractProgressText(int percent) {
  // Clamped at both ends: -5 reads as 0% and 130 as 100%.
  return "Status: Extracting frames (" + std::to_string(std::clamp(percent, 0, 100)) + "% complete)";
}

ExtractOutcome ExtractRunner::Run(const ExtractSelection& selection, const tExtractionParameters& parameters) const {
  // Declared outside the try block, so that what the callbacks stored before an exception is still
  // returned.
  ExtractOutcome outcome;
  try {
    tTaskProcessorExtract task(selection.Storage, parameters);
    task.setOnNextFile([&](tTaskProcessorExtract&, std::int32_t, tTracefileEntry& entry, bool& skip) {
      // The task also announces the files it skips; only a file read counts.
      if (skip) return;
      // The outcome keeps the full name, since the window takes the folder from it; the callback
      // gets the bare name.
      outcome.LastSourceFile = entry.FullName();
      if (callbacks_.OnNextFile) callbacks_.OnNextFile(entry.FileName());
    });
    task.setOnAdvancePercentageProcessed([&](tTaskProcessor&, tTracefileEntry*, std::int32_t percent) {
      if (callbacks_.OnProgress) callbacks_.OnProgress(std::clamp(percent, 0, 100));
    });
    task.setOnPoll([&](tTaskProcessor& sender) {
      if (callbacks_.OnPoll && callbacks_.OnPoll()) sender.RequestAbort();
    });
    // An output that cannot be written (a name that exists already, a folder that cannot be
    // written into, a full disk) ends the run, named in its error; the files written before
    // stay: going on would drop that file's frames unseen. A frame that cannot be handled is left
    // out, counted and named in the log by the task.
    task.setOnErrorProcessingFrame([&](const tTracefileEntry*, std::uint64_t, tATErrorLocation location, bool& abort) {
      // A writer error is not counted among the frame errors. Its text is read from the task after
      // execute() when the run ends as a failure.
      if (location == ateWriter) {
        abort = true;
        return;
      }
      ++outcome.FrameErrors;
      outcome.LastFrameError = task.LastErrorText();
    });
    outcome.Result = task.execute();
    if (outcome.Result == ecFailure) outcome.Error = WithErrorPrefix(task.LastErrorText());
    // What stays: a failed or stopped run removed the files it had not completed.
    for (const std::string& file : task.OutputFiles())
      if (platform::FileExists(file)) outcome.OutputFiles.push_back(file);
    // A run that ends with ecWarning still reports its frames; a failure or an abort leaves the 0.
    if (outcome.Result != ecFailure && outcome.Result != ecAbort) outcome.FramesWritten = task.FramesWritten();
    // Also after a failure or a stop: the frames before it may have been all the input held.
    outcome.Damage = task.DamageMessages();
    outcome.DamageCostFrames = task.DamageCostFrames();
  } catch (const std::exception& failure) {
    // Overrides a result stored before the throw; the other fields keep what they had.
    outcome.Result = ecFailure;
    outcome.Error = WithErrorPrefix(failure.what());
  }
  return outcome;
}

}  // namespace vvd::desktop
