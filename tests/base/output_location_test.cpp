/*
 * Checks how an output path is built from a source file, a folder rule and a name pattern. A
 * location is initialized first, may then get task details, and each request for a name raises its
 * counter before the placeholders are filled in. The folder comes from the location kind, the
 * placeholders are replaced in folder and name alike, and ".pcapng" is added at the end. Most
 * tests pass a fixed time so that the whole path can be compared. The last test covers the
 * separate counter and rename settings.
 */
#include "base/output_location.h"

#include <gtest/gtest.h>

#include <string>

namespace vvd {
namespace {

// Month, hour, minute and second mix one-digit and two-digit values, so the expected names also
// show the zero padding, as in 02-59-07.
const DateTime kNoon = MakeDateTime(2024, 3, 31, 2, 59, 7);

tOutputlocation MakeLocation(tLocationType type, const std::string& source, const std::string& dir,
                             const std::string& pattern) {
  tOutputlocation location;
  location.initialize(type, source, dir, pattern);
  return location;
}

TEST(OutputLocation, EachCallRaisesTheCountFirst) {
  auto location = MakeLocation(ltSubdirectory, "/caps/a.pcap", "out", "<filename>_<count>");
  EXPECT_EQ(location.getOutputfilename(kNoon), "/caps/out/a_1.pcapng");
  EXPECT_EQ(location.getOutputfilename(kNoon), "/caps/out/a_2.pcapng");
  EXPECT_EQ(location.Count, 2);

  // Without <count> in the pattern the counter still rises, yet both calls return the same path.
  // Distinct names therefore depend on the pattern, not on the counter alone.
  auto fixed = MakeLocation(ltSameDirectory, "/caps/a.pcap", "", "merged");
  EXPECT_EQ(fixed.getOutputfilename(kNoon), "/caps/merged.pcapng");
  EXPECT_EQ(fixed.getOutputfilename(kNoon), "/caps/merged.pcapng");
  EXPECT_EQ(fixed.Count, 2);
}

TEST(OutputLocation, FolderByLocationKind) {
  struct Case {
    tLocationType type;
    const char* source;
    const char* dir;
    const char* pattern;
    const char* expected;
  };
  // The same-directory kind ignores the given folder, the subdirectory kind appends it to the
  // source's folder, and the absolute kind uses it alone. A trailing "/" is not doubled, and an
  // unknown kind yields a bare file name.
  const Case cases[] = {
      {ltSameDirectory, "/caps/a.pcap", "ignored", "x", "/caps/x.pcapng"},
      {ltSubdirectory, "/caps/a.pcap", "out/", "x", "/caps/out/x.pcapng"},
      {ltSubdirectory, "/caps/a.pcap", "", "x", "/caps/x.pcapng"},
      {ltAbsoluteDirectory, "/caps/a.pcap", "/data/out", "x", "/data/out/x.pcapng"},
      {ltAbsoluteDirectory, "/caps/a.pcap", "/data/out/", "x", "/data/out/x.pcapng"},
      {ltUnknown, "/caps/a.pcap", "/data/out", "<filename>", "a.pcapng"},
      // A bare source name stays relative: never the root folder.
      {ltSameDirectory, "a.pcap", "", "<filename>", "a.pcapng"},
      {ltSubdirectory, "a.pcap", "out", "<filename>", "out/a.pcapng"},
      {ltSubdirectory, "a.pcap", "", "<filename>", "a.pcapng"},
      {ltAbsoluteDirectory, "/caps/a.pcap", "", "<filename>", "a.pcapng"},
  };
  for (const auto& c : cases) {
    auto location = MakeLocation(c.type, c.source, c.dir, c.pattern);
    EXPECT_EQ(location.getOutputfilename(kNoon), c.expected) << c.source << " " << c.dir;
  }
}

TEST(OutputLocation, BaseNameOfTheSourceFile) {
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"/caps/a.pcap", "/caps/a.pcapng"},
      {"/caps/trace", "/caps/trace.pcapng"},            // no extension: the whole name
      {"/caps/a.b.pcap", "/caps/a.b.pcapng"},          // two dots: only the last extension goes
      {"/caps.d/trace", "/caps.d/trace.pcapng"},       // a dot in the folder is no extension
      {"/caps/.hidden", "/caps/.hidden.pcapng"},       // a leading dot starts no extension
      {"/caps/.hidden.cap", "/caps/.hidden.pcapng"},
  };
  for (const auto& c : cases) {
    auto location = MakeLocation(ltSameDirectory, c.source, "", "<filename>");
    EXPECT_EQ(location.getOutputfilename(kNoon), c.expected) << c.source;
  }
}

TEST(OutputLocation, PlaceholdersAreCaseSensitiveAndReplacedEverywhere) {
  auto location = MakeLocation(ltAbsoluteDirectory, "/caps/in.pcapng", "/out/<taskname>",
                               "<FileName>-<filename>-<tasknumber>-<sectionid>-<count>-<filename>-<COUNT>");
  location.TaskName = "anon";
  location.TaskNumber = 7;
  // A negative id keeps its sign, so the "-" of the pattern and the "-" of -2 stand side by side
  // as "--2".
  location.SectionID = -2;
  EXPECT_EQ(location.getOutputfilename(kNoon), "/out/anon/<FileName>-in-7--2-1-in-<COUNT>.pcapng");
}

TEST(OutputLocation, TaskNameIsCleanedForFileNames) {
  auto location = MakeLocation(ltAbsoluteDirectory, "/caps/in.pcap", "/out", "<taskname>_<filename>");
  // "/" and ":" become "-", and "<" and ">" become round brackets, while blanks stay. An unchanged
  // "/" would split the name into a folder and a file.
  location.TaskName = "site a/b: <test>";
  EXPECT_EQ(location.getOutputfilename(kNoon), "/out/site a-b- (test)_in.pcapng");
}

TEST(OutputLocation, DatesAreFileNameSafe) {
  auto location = MakeLocation(ltAbsoluteDirectory, "/caps/in.pcap", "/out", "<date>_<datetime>");
  EXPECT_EQ(location.getOutputfilename(kNoon), "/out/2024-03-31_2024-03-31_02-59-07.pcapng");

  // With the clock: the name stays in the given folder and holds no ":".
  auto now = MakeLocation(ltAbsoluteDirectory, "/caps/in.pcap", "/out", "<datetime>");
  const std::string name = now.getOutputfilename();
  // Searching backwards from position 0 makes this a prefix test. It is an ASSERT because the next
  // search starts at 5, the length of "/out/".
  ASSERT_EQ(name.rfind("/out/", 0), 0u);
  EXPECT_EQ(name.find('/', 5), std::string::npos) << name;
  EXPECT_EQ(name.find(':'), std::string::npos) << name;
  // The clock's value is unknown here, so the length is compared with a sample of the same width.
  EXPECT_EQ(name.size(), std::string("/out/yyyy-mm-dd_hh-nn-ss.pcapng").size()) << name;
}

TEST(OutputLocation, InitializeResetsTheRest) {
  auto location = MakeLocation(ltSameDirectory, "/a.pcap", "", "x");
  location.TaskName = "t";
  location.TaskNumber = 3;
  location.SectionID = 4;
  location.TimestampMode = tsmLastFrame;
  location.OriginalFileTime = kNoon;
  // This raises the counter to 1, so the later check for 0 can detect a missing reset.
  location.getOutputfilename(kNoon);
  location.initialize(ltAbsoluteDirectory, "/b.pcap", "/o", "y");
  EXPECT_EQ(location.Location, ltAbsoluteDirectory);
  EXPECT_EQ(location.SourceFile, "/b.pcap");
  EXPECT_EQ(location.OutputDir, "/o");
  EXPECT_EQ(location.OutputFile, "y");
  EXPECT_EQ(location.TaskName, "");
  EXPECT_EQ(location.TaskNumber, 0);
  EXPECT_EQ(location.SectionID, 0);
  EXPECT_EQ(location.Count, 0);
  EXPECT_EQ(location.TimestampMode, tsmNone);
  EXPECT_EQ(location.OriginalFileTime, DateTime{});
}

TEST(RenameParams, CounterAndDefaults) {
  tCounterStruct counter;
  counter.CountStart = 10;
  counter.CountStep = 5;
  // Steps are added to Current, not to CountStart, so it gets its own start value: 10, 15, 20.
  // Resetting then returns it to 10.
  counter.Current = 10;
  counter.increment();
  counter.increment();
  EXPECT_EQ(counter.Current, 20);
  counter.reset();
  EXPECT_EQ(counter.Current, 10);
  counter.initialize();
  EXPECT_EQ(counter.CountStart, 1);
  EXPECT_EQ(counter.CountStep, 1);
  EXPECT_EQ(counter.Digits, 1);
  EXPECT_EQ(counter.Current, 1);

  tRenameParams params;
  params.FilePattern = "x";
  // The nested counter has to be reset along with the outer fields, back to 1 and not to 0.
  params.Counter.Current = 9;
  params.TimestampMode = tsmFirstFrame;
  params.TimestampPatternIndex = 3;
  params.initialize();
  EXPECT_EQ(params.FilePattern, "");
  EXPECT_EQ(params.Counter.Current, 1);
  EXPECT_EQ(params.TimestampMode, tsmNone);
  EXPECT_EQ(params.TimestampPatternIndex, 0);
}

}  // namespace
}  // namespace vvd
