#pragma once
// How a task names and places its output files, and the parameters of renaming files by
// pattern.
//
// An output file name is made from a pattern with placeholders, in a folder chosen relative to
// the input file. The placeholders, replaced case-sensitively in this order over the whole
// path (folder part included):
//   "<taskname>"   the task's name, cleaned to be usable in a file name
//   "<tasknumber>" the task's number
//   "<date>"       today as "yyyy-mm-dd"
//   "<datetime>"   now as "yyyy-mm-dd_hh-nn-ss"
//   "<sectionid>"  the PCAPng section number
//   "<filename>"   the input file's name without folder and extension
//   "<count>"      how many names this location has made, this one included
// Dates and times are local wall-clock time and never hold "/" or ":".
#include <cstdint>
#include <string>

#include "base/base_enums.h"
#include "base/date_time.h"

namespace vvd {

struct tOutputlocation {
  tLocationType Location = ltUnknown;
  std::string OutputDir;   // the subfolder name (ltSubdirectory) or the folder (ltAbsoluteDirectory)
  std::string OutputFile;  // the file-name pattern, without extension
  std::string SourceFile;  // full path of the input file
  std::string TaskName;
  std::int32_t TaskNumber = 0;
  std::int32_t SectionID = 0;
  std::int32_t Count = 0;  // names made so far
  tFileTimestampMode TimestampMode = tsmNone;
  DateTime OriginalFileTime{};  // the input file's time, for tsmOriginalFile (or the chosen date)

  // Sets the four given fields; task name empty; task number, section and count 0; time-stamp
  // mode tsmNone; original file time 0.
  void initialize(tLocationType LocationType, std::string SourceFilename, std::string OutputDirectory,
                  std::string OutputFilename);

  // The full output path ending in ".pcapng". Raises Count by 1 first, on every call. Neither
  // creates the folder nor looks at the file system. "<date>" and "<datetime>" take the
  // current local time.
  std::string getOutputfilename();
  // The same with the time that "<date>" and "<datetime>" show given.
  std::string getOutputfilename(DateTime now);
};

// A counter of the rename function.
struct tCounterStruct {
  std::int32_t CountStart = 1;
  std::int32_t CountStep = 1;
  std::uint8_t Digits = 1;  // digits the counter is written with
  std::int32_t Current = 1;

  // All four 1.
  void initialize() noexcept { *this = tCounterStruct{}; }
  // Current + CountStep (wraps around rather than overflow).
  void increment() noexcept;
  void reset() noexcept { Current = CountStart; }
};

// The settings of a rename command.
struct tRenameParams {
  std::string FilePattern;
  tCounterStruct Counter;
  tFileTimestampMode TimestampMode = tsmNone;
  std::int32_t TimestampPatternIndex = 0;  // the chosen time-stamp pattern

  // Pattern empty, counter initialised, tsmNone, pattern index 0.
  void initialize() { *this = tRenameParams{}; }
};

}  // namespace vvd
