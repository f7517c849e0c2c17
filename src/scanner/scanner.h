#pragma once
// sondrel: scans capture files into intelligence databases and merges such databases.
//
//   sondrel scan <file|wildcard>... [/r] [/f] [/m] [/d NAME]
//   sondrel merge [folder]... [/d NAME]
//
// scan: each capture file gets a database next to it, its name with ".db" as extension,
// holding the file's statistics, frame comments, endpoints, conversations, TCP sessions and
// name resolutions, in the schema of the desktop program's intelligence databases (which
// reuses them). A named file is always scanned; a wildcard (walked with /r through its
// subfolders) scans the files whose database does not exist yet, or all of them with /f, and
// with /m merges the wildcard's folder afterwards. Files named ".db" are never scanned by a
// wildcard (their database would be themselves).
//
// merge: every ".db" below the folder (the current one by default) is merged into one
// database in the folder, ".pcapintel.db" unless /d names another. Every capture file each
// database describes becomes a file of the merged one; merging again replaces what a file had.
//
// A command line with an unknown switch, or "scan" without a name, is refused with the usage
// (standard error, exit code 2) before anything is scanned. A wildcard that matches no file
// (or only databases) is reported as "no files match" with the pattern.
//
// Nothing is lost by accident: a file is checked to be a capture before anything is written; a
// database is written under a temporary name next to its target and put in place only when
// complete; an existing database is replaced only when it is an intelligence database (never
// the input itself, never a foreign file). An interrupted or failed scan leaves the old
// database as it was. A run that could not clean up (killed, or the machine went down) may
// leave its temporary database and journal ("NAME.db.vivuvidare-XXXXXX.tmp", "...-journal"): the
// next scan of that capture removes those older than its own start, and never a file of another
// name.
//
// Results and progress go to standard output (percentages with backspaces only on a
// terminal), errors and warnings to standard error naming their file. Every file of a batch is
// tried; the exit code is 1 when anything failed, also a folder the walk of a wildcard or of a
// merge could not read, or a matching link that leads to no file where a file of its name would
// have been scanned (each named with the system's reason; the rest is scanned or merged).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "scanner/scanner_command_line.h"

namespace vvd {

class tTraceLoader;

class tScanner {
public:
  // Frames a scan takes from its reader at a time.
  static constexpr std::int64_t kScanBatchSize = 10'000;
  // A batch also ends at this many bytes of frames; this many batches are read ahead.
  static constexpr std::int64_t kScanBatchBytes = std::int64_t{1} << 20;
  static constexpr std::size_t kScanBatchesAhead = 4;
  // The exit code of a run stopped by the abort flag (the shells' code of an interrupt).
  static constexpr int kExitInterrupted = 130;
  // The exit code of a command line refused before any work: an unknown switch, "scan"
  // without a name.
  static constexpr int kExitUsage = 2;

  explicit tScanner(console::tConsole& Console) : console_(Console) {}

  // A flag that stops the work when set (by a signal handler or another thread).
  void setAbortFlag(const std::atomic<bool>* Flag) noexcept { abort_ = Flag; }
  bool Interrupted() const noexcept { return interrupted_; }

  // The whole program; returns the exit code.
  int RunScanner(const std::vector<std::string>& Parameters);

  // Scans one capture file into its database. False when it failed (reported).
  bool ScanFile(const std::string& Path);
  // Scans the files a wildcard names (see above). False when any failed or none exists.
  bool ScanMatchingFiles(const std::string& Pattern, bool Recursive, bool Force, bool MergeAfter,
                         const std::string& MergeName);
  // Merges the databases below Folder into Folder + MergeName. False when any failed.
  bool MergeDirectory(const std::string& Folder, const std::string& MergeName);

  // The database of a capture: its path with ".db" as extension.
  static std::string DatabaseNameFor(const std::string& CapturePath);

  // Progress of the current line as a whole percentage of Position in Total (capped at 100).
  // On a terminal: five backspaces and the new percentage ("%3d%)") when it grew. Elsewhere
  // nothing until the end.
  void ShowProgress(std::int64_t Position, std::int64_t Total);
  // Begins a progress line: Text and " (  0%)" on a terminal, Text alone elsewhere.
  void BeginProgress(const std::string& Text);
  // Ends it: "100%)" (after five backspaces on a terminal, " (100%)" elsewhere) and a line end.
  void EndProgress();

private:
  // The usage text, on standard output or (with a refused command line) standard error.
  void WriteUsage(bool ToErrors = false);
  // An error or warning line (standard error); a progress line it breaks is written anew at
  // its end.
  void ReportError(const std::string& Text);
  // Names what a walk could not reach (PassedOverText), each folder and link once a run: the
  // merge after a scan walks the same folders again.
  void ReportPassedOver(const std::vector<console::tPassedOver>& PassedOver);
  bool ScanOne(const std::string& Path);
  bool MergeOne(const std::string& Folder, const std::string& MergeName);
  void ReportDamage(const std::string& Path, const tTraceLoader& Loader, bool& Failed);
  bool AbortRequested() const noexcept { return abort_ != nullptr && abort_->load(std::memory_order_relaxed); }

  console::tConsole& console_;
  const std::atomic<bool>* abort_ = nullptr;
  bool interrupted_ = false;
  console::tPassedOverNames passedOverNamed_;
  std::string progressText_;
  bool progressBroken_ = false;
  int lastPercent_ = 0;
  std::int64_t nextProgressAt_ = 0;  // the position at which the percentage grows next
};

}  // namespace vvd
