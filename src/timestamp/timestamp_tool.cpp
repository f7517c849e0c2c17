#include "timestamp/timestamp_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/errors.h"
#include "base/formatting.h"
#include "base/general_helpers.h"
#include "loader/loader_factory.h"
#include "loader/time_zone_handler.h"

namespace vvd {

namespace {

constexpr const char* kValidExtensions = "pcap,pcapng,cap,enc,dmp";

// Sets the modification time (the access time stays); 0 or the system's error number.
int SetModificationTime(const std::string& path, const platform::FileTime& time) {
  struct timespec times[2] {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time.seconds);
  times[1].tv_nsec = static_cast<long>(time.nanoseconds);
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}

// Renames without replacing an existing file; 0 or the system's error number.
int RenameNoReplace(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace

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

std::string ProperExtension(tCaptureFileType Format) {
  switch (Format) {
    case cfENC: return ".enc";
    case cfCAP: return ".cap";
    case cfPCAP: return ".pcap";
    case cfPCAPng: return ".pcapng";
    default: return {};
  }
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
  const int error = RenameNoReplace(Path, target);
  if (error == 0) {
    if (verbose_)
      console_.WriteLine("Fixed extension for " + console::Quoted(Path) + " from " + Current + " to " + Proper);
    return true;
  }
  const std::string name = error == EEXIST ? std::string("FILE_EXISTS") : FileErrorName(error);
  console_.WriteLine("Fixing extension for " + console::Quoted(Path) + " failed" + (name.empty() ? "" : ": " + name));
  return false;
}

bool tTimestampTool::AdjustFileTimestamp(const std::string& Path) {
  const auto attributes = FileAttributesOf(Path);
  if (attributes && (attributes->contains(atrReadOnly) || attributes->contains(atrSysFile))) {
    console_.WriteLine("Skipping " + console::Quoted(Path) + ": file is write protected");
    return false;
  }
  const std::optional<platform::FileTime> current = platform::FileModificationTime(Path);
  const std::string extension = console::ExtractFileExt(Path);

  bool handled = true;
  std::string proper;
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(Path, 0, cfUnknown);
  if (loader) {
    proper = ProperExtension(loader->FileFormat());
  } else if (verbose_) {
    console_.WriteLine("Skipping " + console::Quoted(Path) + ": unknown file format");
  }

  if (loader && loader->openFile()) {
    bool headerRead = false;
    try {
      loader->readTraceFileheader();
      headerRead = loader->HeaderRead();
    } catch (const Error&) {
      headerRead = false;
    }
    if (!headerRead) {
      console_.WriteLine("Skipping " + console::Quoted(Path) + ": cannot read file header");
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
      console_.WriteLine("Could not set time for " + console::Quoted(Path) + ": first frame cannot be read");
      handled = false;
    } else if (first) {
      const std::int64_t local = first->Timestamp().datetime.seconds;
      tTimeZoneHandler zone;
      const std::int32_t offset = first->UTCOffset().has_value()
                                      ? *first->UTCOffset()
                                      : zone.GetUTCOffsetMinutesForLocal(DateTime{local});
      const std::int64_t utc = local - std::int64_t{offset} * 60;
      const auto fileTime = first->Timestamp() == tFrameTimeStamp{} ? std::nullopt : FileTimeOfFirstFrame(utc, local);
      if (!fileTime) {
        console_.WriteLine("Could not set time for " + console::Quoted(Path) + ": invalid timestamp of first frame");
        handled = false;
      } else if (current && *current == *fileTime) {
        if (verbose_) console_.WriteLine("Skipped " + console::Quoted(Path) + ": file timestamp already correct");
      } else if (const int error = SetModificationTime(Path, *fileTime); error == 0) {
        if (verbose_)
          console_.WriteLine("Successfully adjusted timestamp for file " + console::Quoted(Path) + " to " +
                             FormatDateTimeText(DateTime{fileTime->seconds + std::int64_t{offset} * 60}));
      } else {
        const std::string name = FileErrorName(error);
        console_.WriteLine("Setting time for file " + console::Quoted(Path) + " failed" + (name.empty() ? "" : ": " + name));
        handled = false;
      }
    }
  } else {
    console_.WriteLine("Setting time for " + console::Quoted(Path) + " failed: could not read file");
    handled = false;
  }

  if (fixExtension_ && !proper.empty() && extension != proper)
    if (!RenameToExtension(Path, extension, proper)) handled = false;
  return handled;
}

int tTimestampTool::RunTimestampTool(const std::vector<std::string>& Parameters) {
  const console::tCommandLine commandLine(Parameters, {"r", "v", "e", "h"});
  int result = console::kExitSuccess;
  try {
    if (commandLine.empty() || commandLine.has("h") || commandLine.Paths().empty()) {
      WriteUsage();
      result = commandLine.has("h") ? console::kExitSuccess : console::kExitFailure;
    } else {
      verbose_ = commandLine.has("v");
      fixExtension_ = commandLine.has("e");
      const bool recursive = commandLine.has("r");
      for (const auto& path : commandLine.Paths()) {
        if (platform::FileExists(path)) {
          if (!AdjustFileTimestamp(path)) result = console::kExitFailure;
          continue;
        }
        const std::vector<std::string> files = console::MatchingFiles(path, recursive, kValidExtensions);
        if (files.empty()) result = console::kExitFailure;
        for (const auto& file : files)
          if (!AdjustFileTimestamp(file)) result = console::kExitFailure;
      }
    }
  } catch (const std::exception& error) {
    console_.WriteLine(console::ErrorLine(error));
    result = console::kExitFailure;
  }
  console_.Flush();
  if (console_.Failed()) result = console::kExitFailure;
  return result;
}

}  // namespace vvd
