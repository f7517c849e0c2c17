/*
 * Checks two helpers that prepare messages for users: one removes routine names in parentheses,
 * the other puts "Error: " in front where it is missing.
 */
#include "base/user_texts.h"

#include <gtest/gtest.h>

namespace vvd {
namespace {

TEST(UserTexts, RoutineNamesLeaveWhatUsersReadAndEverythingElseStays) {
  // A group goes when it is one qualified name such as "(tScanner.MergeDirectory)", and the blank
  // before it goes too, so "gone (...)." ends as "gone.". Groups with blanks inside, an empty part
  // or very short names stay, and so does "(Trace.pcap)" within quotes, which has the shape of a
  // routine name but belongs to a file.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Error: output file exists already: \"/o/a.pcapng\" (tTaskProcessorEdit.Execute)",
       "Error: output file exists already: \"/o/a.pcapng\""},
      {"Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader). File: \"a.pcap\"",
       "Error: Unsupported PCAP version. File: \"a.pcap\""},
      {"Error: could not open file: gone (tScanner.MergeDirectory).", "Error: could not open file: gone."},
      {"Could not get interface for frame #4 (tTaskProcessorExtract.ExecuteSingleFileProcessChain) (frame 4)",
       "Could not get interface for frame #4 (frame 4)"},
      {"Error: cannot access Conversationstore (TFormTaskAnonymize.RunPlausibilityChecks)",
       "Error: cannot access Conversationstore"},
      // File names are quoted; other parentheses are no routine names.
      {"Error: \"/c/x (Trace.pcap)\" is cut", "Error: \"/c/x (Trace.pcap)\" is cut"},
      {"Error: disk full (SQL: INSERT INTO a.b)", "Error: disk full (SQL: INSERT INTO a.b)"},
      {"Warning: 3 frames dropped (frame 12)", "Warning: 3 frames dropped (frame 12)"},
      {"(e.g.) (A.b) (t.x) (Name.) (tName.x y)", "(e.g.) (A.b) (t.x) (Name.) (tName.x y)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutRoutineNames(c.text), c.shown) << c.text;
}

TEST(UserTexts, ErrorPrefixOnceOnly) {
  EXPECT_EQ(WithErrorPrefix("disk full"), "Error: disk full");
  // A text that already begins with "Error" is left alone, with or without the colon. The match is
  // case-sensitive, so "error in lower case" still gets the prefix.
  EXPECT_EQ(WithErrorPrefix("Error: Unsupported PCAP version"), "Error: Unsupported PCAP version");
  EXPECT_EQ(WithErrorPrefix("Error writing frame 3 to file \"a\""), "Error writing frame 3 to file \"a\"");
  EXPECT_EQ(WithErrorPrefix("error in lower case"), "Error: error in lower case");
}

}  // namespace
}  // namespace vvd
