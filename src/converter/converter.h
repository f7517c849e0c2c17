#pragma once
// mervix: converts capture files of the formats Sniffer ENC, Sniffer CAP and PCAP to PCAPng
// (PCAPng inputs are skipped).
//
//   mervix <inputfile> [outputfile|outputfolder] [options]     /r: subfolders of a wildcard
//
// Inputs: an existing file, or a path whose file part holds "*" (expanded here, sorted); the
// shell may also give several files, which are all converted. A last parameter naming an
// existing folder is the output folder of every input. With one input, a second parameter
// that is not a capture file to convert is the output name (also when such a file exists: it
// is then not replaced, see below).
//
// Nothing is destroyed by accident: an output never replaces an existing file (nor the input):
// when the name is taken, "_converted" and then a number are tried, and the result line says
// which name was used instead. Each output is written under a temporary name in its folder and
// renamed into place only when complete; a failed or interrupted conversion removes it.
//
// Every file of a batch is tried; each failure is reported on standard error with the file's
// name, and the exit code is 1 when anything failed. What a wildcard's walk cannot reach (a
// folder it cannot read, a link that leads to no file where a file of its name would have been
// converted) is such a failure, named with the system's reason. Damage in an input (a cut or corrupt
// record) keeps the frames before it converted, is reported (frame, offset, what is wrong) and
// fails the file. An interrupt (the abort flag) stops the run at once.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

namespace vvd {

class tTraceLoader;
class tPCAPLoader;
class tPCAPngWriter;

class tConverter {
public:
  static constexpr std::int64_t kMaxFramesInMem = 100'000;
  // Batches end at about this many bytes of frames as well: they stay in the processor's
  // caches, and memory stays bounded whatever the file size.
  static constexpr std::int64_t kMaxBatchBytes = std::int64_t{1} << 20;
  // The exit code of a run stopped by the abort flag (the shells' code of an interrupt).
  static constexpr int kExitInterrupted = 130;

  explicit tConverter(console::tConsole& Console) : console_(Console) {}

  // A flag that stops the conversion when set (by a signal handler or another thread).
  void setAbortFlag(const std::atomic<bool>* Flag) noexcept { abort_ = Flag; }
  // Records of PCAP files that need no repair go from the file's bytes straight into blocks
  // (the default); off, every record goes through the frame reader, whose output the copy
  // matches byte for byte.
  void setCopyPlainRecords(bool Value) noexcept { copyPlainRecords_ = Value; }
  // True once a conversion stopped at the abort flag.
  bool Interrupted() const noexcept { return interrupted_; }

  // The whole program; returns the exit code.
  int RunConverter(const std::vector<std::string>& Parameters);

  // Converts one file into OutputName (empty: generated) in OutputFolder (empty: the input's,
  // or OutputName's). False when the file was not converted (unknown format, interrupted), or
  // when damage lost or changed frames (the frames before it stay converted; lines name the
  // damage). Throws what the loader or writer throws, after removing the output it began.
  bool ConvertTracefile(const std::string& Input, const std::string& OutputName,
                        const std::string& OutputFolder = {});
  // Converts every file the wildcard names (but "vivuvidare.db"), each failure reported and
  // the batch going on; false when any failed.
  bool ConvertMatchingFiles(const std::string& Pattern, bool Recursive, const std::string& OutputFolder = {});

  // The input's name with ".pcapng" in place of its extension; an input named ".pcapng"
  // (letter case as written) gets "_converted.pcapng" in place of it.
  static std::string GenerateOutputFilename(const std::string& Input);
  // The path a conversion writes: OutputName when given and free, else the generated name
  // (in OutputFolder when given) when free and not the input, else the input's name with
  // "_converted.pcapng", then "_converted_2.pcapng", "_converted_3.pcapng" ... the first that
  // is free.
  static std::string ChooseOutputPath(const std::string& Input, const std::string& OutputName,
                                      const std::string& OutputFolder = {});

  // Progress by file position. On a terminal: four backspaces and the new whole percentage
  // when it grew ("%3d%"), "100%" once at the end of the file (also when its last bytes hold
  // no frame). Elsewhere only the end is written, as "..100%".
  void ShowProgress(std::int64_t Position, std::int64_t Total);

private:
  void WriteUsage();
  // One input of a run: converts it, reporting any error with the file's name; false when it
  // failed.
  bool ConvertOne(const std::string& Input, const std::string& OutputName, const std::string& OutputFolder);
  // The records of a PCAP file that its reader would hand out unchanged go straight from the
  // file's bytes into Writer's blocks, from the reader's position on; the reader goes on where
  // they end (the file end, a record it repairs or reports, a failed read, the abort flag).
  void CopyPlainRecords(tPCAPLoader& Loader, tPCAPngWriter& Writer);
  // Lines for the damage the reader met; true when it lost or changed frames.
  bool ReportDamage(const std::string& Input, const tTraceLoader& Loader);
  bool AbortRequested() const noexcept { return abort_ != nullptr && abort_->load(std::memory_order_relaxed); }

  console::tConsole& console_;
  const std::atomic<bool>* abort_ = nullptr;
  bool interrupted_ = false;
  bool copyPlainRecords_ = true;
  int lastPercent_ = 0;
};

}  // namespace vvd
