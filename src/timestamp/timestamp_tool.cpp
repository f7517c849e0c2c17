#include "timestamp/timestamp_tool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/errors.h"
#include "base/formatting.h"
#include "base/general_helpers.h"
#include "loader/capture_formats.h"
#include "loader/loader_factory.h"
#include "loader/time_zone_handler.h"
#include "platform/file_ops.h"
#include "platform/read_only_file.h"

namespace vvd {

std::string FileErrorName(int SystemError) {
  switch (SystemError) {
    case ENOSYS:
    case ENOTSUP:
    case EINVAL: return "INVALID_FUNCTION";
    case ENOENT: return "FILE_NOT_FOUND";
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return "PATH_NOT_FOUND";
    case EMFILE:
    case ENFILE: return "TOO_MANY_OPEN_FILES";
    case EACCES:
    case EPERM:
    case EROFS: return "ACCESS_DENIED";
    case EBADF: return "INVALID_HANDLE";
    default: return {};
  }
}

std::string FailureReason(int SystemError, std::string_view Name) {
  const std::string reason = std::strerror(SystemError);
  return Name.empty() ? ": " + reason : ": " + std::string(Name) + " (" + reason + ")";
}

std::string ProperExtension(tCaptureFileType Format) {
  const tCaptureFormat* format = FindCaptureFormat(Format);
  return format != nullptr ? "." + std::string(format->Extensions.front()) : std::string();
}

std::optional<platform::FileTime> FileTimeOfFirstFrame(std::int64_t UTCSeconds, std::int64_t LocalSeconds) {
  const std::int64_t localRounded = LocalSeconds - (((LocalSeconds % 2) + 2) % 2);
  const CivilTime civil = ToCivil(DateTime{localRounded});
  if (civil.year < 1980 || civil.year > 2107) return std::nullopt;
  const std::int64_t utcRounded = UTCSeconds - (LocalSeconds - localRounded);
  return platform::FileTime{utcRounded, 0};
}

void tTimestampTool::WriteUsage() {
  console_.WriteLine("stampel [options] <filename>");
  console_.WriteLine();
  console_.WriteLine("Options:");
  console_.WriteLine("/r         recursive");
  console_.WriteLine("/v         verbose mode");
  console_.WriteLine("/e         fix extension");
  console_.WriteLine("/h         show help");
}

bool tTimestampTool::RenameToExtension(const std::string& Path, const std::string& Current, const std::string& Proper) {
  const std::string target = console::ChangeFileExt(Path, Proper);
  const int error = platform::RenameNoReplace(Path, target);
  if (error == 0) {
    if (verbose_)
      console_.WriteLine("Fixed extension for " + console::Quoted(Path) + " from " + Current + " to " + Proper);
    return true;
  }
  const std::string name = error == EEXIST ? std::string("FILE_EXISTS") : FileErrorName(error);
  console_.WriteError("Fixing extension for " + console::Quoted(Path) + " failed" + FailureReason(error, name));
  return false;
}

bool tTimestampTool::AdjustFileTimestamp(const std::string& Path) {
  // The file is opened once: its format, its first frame and its time are those of that open
  // file, and its time is set through it. A file put under the name meanwhile (a capture tool
  // rotating its files) is left alone.
  auto file = std::make_shared<platform::ReadOnlyFile>();
  file->open(Path);
  // Nothing can be done with a file that cannot be read: the system says why (a file without
  // any permission is no write-protected one).
  if (!file->isOpen() && file->systemError() != 0) {
    console_.WriteError(console::CannotOpenText(Path, file->systemError()));
    return false;
  }
  const auto attributes = FileAttributesOf(Path);
  if (attributes && (attributes->contains(atrReadOnly) || attributes->contains(atrSysFile))) {
    console_.WriteError("Skipping " + console::Quoted(Path) + ": file is write protected");
    return false;
  }
  const std::string extension = console::ExtractFileExt(Path);

  bool handled = true;
  std::string proper;
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(file, Path, 0, cfUnknown);
  if (!loader) {
    // Read, and no capture: said as every program says it.
    console_.WriteError(console::NotACaptureText(Path));
    return false;
  }
  proper = ProperExtension(loader->FileFormat());

  if (loader->openFile()) {
    bool headerRead = false;
    std::string why;
    try {
      loader->readTraceFileheader();
      headerRead = loader->HeaderRead();
    } catch (const Error& error) {
      // The reader's reason ("Unsupported PCAP version") tells the user what is wrong.
      why = std::string(": ") + error.what();
      headerRead = false;
    }
    if (!headerRead) {
      console_.WriteError("Skipping " + console::Quoted(Path) + ": cannot read file header" + why);
      loader->closeFile();
      return false;
    }
    std::unique_ptr<tRawFrame> first = loader->readSingleFrameFromDisk(1);
    // No first frame is fine for a capture without frames, but not when the reader met damage
    // on the way: then the file's time would silently stay wrong.
    const bool damaged =
        !first && (loader->Status() == lsIncompleteFile || loader->Status() == lsReadFailed || loader->ReadFailed() ||
                   std::any_of(loader->MessageList().begin(), loader->MessageList().end(),
                               [](const tTraceLoaderMessage& m) { return m.Severity >= msMajor; }));
    loader->closeFile();
    if (damaged) {
      console_.WriteError("Could not set time for " + console::Quoted(Path) + ": first frame cannot be read");
      for (const tLoaderDamage& damage : loader->DamageList())
        console_.WriteError("Error: " + console::Quoted(Path) + ": " + FormatDamage(damage));
      handled = false;
    } else if (first) {
      const std::int64_t local = first->Timestamp().datetime.seconds;
      tTimeZoneHandler zone;
      const std::int32_t offset = first->UTCOffset().has_value()
                                      ? *first->UTCOffset()
                                      : zone.GetUTCOffsetMinutesForLocal(DateTime{local});
      const std::int64_t utc = local - std::int64_t{offset} * 60;
      const auto fileTime = first->Timestamp() == tFrameTimeStamp{} ? std::nullopt : FileTimeOfFirstFrame(utc, local);
      const platform::FileTime current{file->modifiedSeconds(), file->modifiedNanoseconds()};
      if (!fileTime) {
        console_.WriteError("Could not set time for " + console::Quoted(Path) + ": invalid timestamp of first frame");
        handled = false;
      } else if (!file->stillNamed(Path)) {
        console_.WriteError("Could not set time for " + console::Quoted(Path) + ": the file was replaced while it was read");
        return false;
      } else if (current == *fileTime) {
        if (verbose_) console_.WriteLine("Skipped " + console::Quoted(Path) + ": file timestamp already correct");
      } else if (file->setModificationTime(fileTime->seconds, fileTime->nanoseconds)) {
        if (verbose_)
          console_.WriteLine("Successfully adjusted timestamp for file " + console::Quoted(Path) + " to " +
                             FormatDateTimeText(DateTime{fileTime->seconds + std::int64_t{offset} * 60}));
      } else {
        const int error = errno;
        console_.WriteError("Setting time for file " + console::Quoted(Path) + " failed" +
                            FailureReason(error, FileErrorName(error)));
        handled = false;
      }
    }
  } else {
    // The file is open already: what failed is its reading.
    console_.WriteError(console::CannotReadText(Path, loader->OpenErrorText()));
    handled = false;
  }

  if (fixExtension_ && !proper.empty() && extension != proper) {
    if (!file->stillNamed(Path)) {
      console_.WriteError("Fixing extension for " + console::Quoted(Path) + " failed: the file was replaced while it was read");
      handled = false;
    } else if (!RenameToExtension(Path, extension, proper)) {
      handled = false;
    }
  }
  return handled;
}

bool tTimestampTool::AdjustOne(const std::string& Path) {
  try {
    return AdjustFileTimestamp(Path);
  } catch (const std::exception& error) {
    console_.WriteError(console::NamingFile(console::ErrorLine(error), Path));
    return false;
  }
}

int tTimestampTool::RunTimestampTool(const std::vector<std::string>& Parameters) {
  const console::tCommandLine commandLine(Parameters, {"r", "v", "e", "h"});
  int result = console::kExitSuccess;
  try {
    if (commandLine.empty() || commandLine.has("h") || console::HasHelpRequest(Parameters) ||
        commandLine.Paths().empty()) {
      WriteUsage();
      const bool asked = commandLine.has("h") || console::HasHelpRequest(Parameters);
      result = asked ? console::kExitSuccess : console::kExitFailure;
    } else {
      verbose_ = commandLine.has("v");
      fixExtension_ = commandLine.has("e");
      const bool recursive = commandLine.has("r");
      for (const auto& path : commandLine.Paths()) {
        if (platform::FileExists(path)) {
          if (!AdjustOne(path)) result = console::kExitFailure;
          continue;
        }
        if (platform::DirectoryExists(path)) {
          console_.WriteError("Skipping " + console::Quoted(path) + ": is a folder; give a mask such as " +
                              console::Quoted(path + (path.ends_with("/") ? "*" : "/*")));
          result = console::kExitFailure;
          continue;
        }
        // A name without a wildcard that the system cannot look up (a folder on its way that
        // cannot be searched, a link loop) says why, as every program does; one that is simply
        // not there is looked for as a mask (letter case ignored).
        if (path.find_first_of("*?") == std::string::npos) {
          if (const int error = console::LookUpError(path); error != 0 && error != ENOENT && error != ENOTDIR) {
            console_.WriteError(console::CannotOpenText(path, error));
            result = console::kExitFailure;
            continue;
          }
        }
        const console::tMatchingFiles matching = console::MatchingFiles(path, recursive, CaptureFileExtensions());
        // What the walk could not reach fails the run; the files it found are handled all the same.
        for (const auto& passed : matching.PassedOver) {
          console_.WriteError(console::PassedOverText(passed));
          result = console::kExitFailure;
        }
        if (matching.Files.empty() && matching.PassedOver.empty()) {
          console_.WriteError("File not found. " + console::Quoted(path));
          result = console::kExitFailure;
        }
        for (const auto& file : matching.Files)
          if (!AdjustOne(file)) result = console::kExitFailure;
      }
    }
  } catch (const std::exception& error) {
    console_.WriteError(console::ErrorLine(error));
    result = console::kExitFailure;
  }
  if (!console_.EndOutput()) result = console::kExitFailure;
  return result;
}

}  // namespace vvd
