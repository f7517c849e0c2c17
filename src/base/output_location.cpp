#include "base/output_location.h"

#include <string_view>
#include <utility>

#include "base/formatting.h"
#include "base/general_helpers.h"

namespace vvd {

namespace {

constexpr char kPathDelimiter = '/';

// An empty folder stays empty (the current folder), never the root folder.
void AddTrailingDelimiter(std::string& folder) {
  if (!folder.empty() && folder.back() != kPathDelimiter) folder += kPathDelimiter;
}

// The folder part of a path with its trailing "/"; empty for a bare file name, so that a
// relative source stays relative (never the root folder).
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind(kPathDelimiter);
  return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

// The file name without folder and without its last extension. A leading dot (a hidden file)
// does not start an extension.
std::string BaseNameOf(const std::string& path) {
  const auto slash = path.rfind(kPathDelimiter);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// Replaces every occurrence of placeholder, left to right; the inserted text is not searched
// again for the same placeholder.
void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  std::string::size_type position = 0;
  while ((position = text.find(placeholder, position)) != std::string::npos) {
    text.replace(position, placeholder.size(), value);
    position += value.size();
  }
}

std::string DecimalText(std::int32_t value) {
  std::string text;
  if (value < 0) {
    text += '-';
    AppendDecimal(text, static_cast<std::uint64_t>(-static_cast<std::int64_t>(value)));
  } else {
    AppendDecimal(text, static_cast<std::uint64_t>(value));
  }
  return text;
}

}  // namespace

void tOutputlocation::initialize(tLocationType LocationType, std::string SourceFilename, std::string OutputDirectory,
                                 std::string OutputFilename) {
  Location = LocationType;
  SourceFile = std::move(SourceFilename);
  OutputDir = std::move(OutputDirectory);
  OutputFile = std::move(OutputFilename);
  TaskName.clear();
  TaskNumber = 0;
  SectionID = 0;
  Count = 0;
  TimestampMode = tsmNone;
  OriginalFileTime = DateTime{};
}

std::string tOutputlocation::getOutputfilename() { return getOutputfilename(NowLocal()); }

std::string tOutputlocation::getOutputfilename(DateTime now) {
  std::string path;
  switch (Location) {
    case ltSameDirectory:
      path = FolderOf(SourceFile);
      break;
    case ltSubdirectory:
      path = FolderOf(SourceFile);
      path += OutputDir;
      AddTrailingDelimiter(path);
      break;
    case ltAbsoluteDirectory:
      path = OutputDir;
      AddTrailingDelimiter(path);
      break;
    default:
      break;
  }
  path += OutputFile;

  // The count rises before it is used, so the first name made shows 1. It wraps rather than
  // overflow on a location used more than two thousand million times.
  Count = static_cast<std::int32_t>(static_cast<std::uint32_t>(Count) + 1u);

  // A task name may hold "/" and other characters that would change the folder or be refused
  // by the file system.
  ReplaceAll(path, "<taskname>", SanitizeFilename(TaskName));
  ReplaceAll(path, "<tasknumber>", DecimalText(TaskNumber));
  ReplaceAll(path, "<date>", FormatFileNameDate(now));
  ReplaceAll(path, "<datetime>", FormatFileNameDateTime(now));
  ReplaceAll(path, "<sectionid>", DecimalText(SectionID));
  ReplaceAll(path, "<filename>", BaseNameOf(SourceFile));
  ReplaceAll(path, "<count>", DecimalText(Count));

  path += ".pcapng";
  return path;
}

void tCounterStruct::increment() noexcept {
  Current = static_cast<std::int32_t>(static_cast<std::uint32_t>(Current) + static_cast<std::uint32_t>(CountStep));
}

}  // namespace vvd
