#pragma once
// mervix: converts capture files of the formats Sniffer ENC, Sniffer CAP and PCAP to PCAPng
// (PCAPng inputs are skipped).
//
//   mervix <inputfile> [outputfile] [options]      option /r: subfolders of a wildcard
//
// Inputs: an existing file, or a path whose file part holds "*" (expanded here, sorted); the
// shell may also give several files, which are all converted. A second parameter that does
// not name an existing file is the output name of the first.
//
// Nothing is destroyed by accident: an output never replaces an existing file (nor the input):
// when the name is taken, "_converted" and then a number are tried. A conversion that fails
// removes what it wrote. The first error of a loader or writer ends the run.
//
// Exit code 0 when every file was converted to its end or skipped as PCAPng, 1 otherwise (also
// for a file whose reader stopped at damage: its frames up to there are converted).
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

namespace vvd {

class tConverter {
public:
  static constexpr std::int64_t kMaxFramesInMem = 100'000;

  explicit tConverter(console::tConsole& Console) : console_(Console) {}

  // The whole program; returns the exit code.
  int RunConverter(const std::vector<std::string>& Parameters);

  // Converts one file. OutputName empty: the name is generated. False when the file was not
  // converted (unknown format), or when its reader stopped at damage before the end of the
  // file (the frames before it stay converted; a line names the damage); throws what the
  // loader or writer throws, after removing the output it began.
  bool ConvertTracefile(const std::string& Input, const std::string& OutputName);
  // Converts every file the wildcard names (but "vivuvidare.db"); false when any failed.
  bool ConvertMatchingFiles(const std::string& Pattern, bool Recursive);

  // The input's name with ".pcapng" in place of its extension; an input named ".pcapng"
  // (letter case as written) gets "_converted.pcapng" in place of it.
  static std::string GenerateOutputFilename(const std::string& Input);
  // The path a conversion writes: OutputName when given and free, else the generated name
  // when free and not the input, else the input's name with "_converted.pcapng", then
  // "_converted_2.pcapng", "_converted_3.pcapng" ... the first that is free.
  static std::string ChooseOutputPath(const std::string& Input, const std::string& OutputName);

  // Progress by file position: writes four backspaces and the new whole percentage when it
  // grew ("%3d%"), "100%" once at the end of the file (also when its last bytes hold no
  // frame, so that every finished conversion shows it).
  void ShowProgress(std::int64_t Position, std::int64_t Total);

private:
  void WriteUsage();

  console::tConsole& console_;
  int lastPercent_ = 0;
};

}  // namespace vvd
