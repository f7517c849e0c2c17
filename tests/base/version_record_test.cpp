// The update server's version record and version texts, read from what the server sends.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/date_time.h"
#include "base/version_record.h"

namespace vvd {
namespace {

// The default change log starts with a line break and has another inside, so a test can tell that
// ReadVersionReply drops the first and keeps the second.
std::string Reply(const std::string& version, const std::string& date = "24.12.2026",
                  const std::string& changelog = "\r\nFixed a thing\r\nAdded another") {
  return "<record><version>" + version + "</version><changelog>" + changelog + "</changelog><builddate>" + date +
         "</builddate></record>";
}

TEST(UpdateVersionTexts, AreReadAsFourNumbers) {
  EXPECT_EQ(ReadVersionNumbers("1.10.0 build 1")->parts, (std::array<std::uint32_t, 4>{1, 10, 0, 1}));
  // Parts compare as numbers from the left: 10 beats 9 in the second, though as text "1.10" sorts
  // before "1.9", and build 9 cannot make up for it.
  EXPECT_GT(*ReadVersionNumbers("1.10.0 build 1"), *ReadVersionNumbers("1.9.0 build 9"));
  EXPECT_GT(*ReadVersionNumbers("1.9.0 build 10"), *ReadVersionNumbers("1.9.0 build 9"));
  EXPECT_EQ(*ReadVersionNumbers(" 2.0.0 build 3 "), *ReadVersionNumbers("2.0.0 build 3"));
  // The word "build" must be lower case with nothing after its number, and 99999999999 exceeds
  // 4294967295, the most a std::uint32_t part holds.
  for (const char* bad : {"", "1.2.3", "1.2 build 3", "1.2.3.4 build 5", "1.2.x build 3", "1.2.3 build", "1.2.3 Build 4",
                          "-1.2.3 build 4", "1.2.3 build 4x", "99999999999.0.0 build 1"}) {
    EXPECT_EQ(ReadVersionNumbers(bad), std::nullopt) << bad;
  }
}

TEST(UpdateVersionReply, GivesVersionChangeLogAndBuildDate) {
  const tVersionStruct record = ReadVersionReply(Reply("1.2.3 build 4"));
  EXPECT_EQ(record.status, vsOkay);
  EXPECT_EQ(record.version, "1.2.3 build 4");
  EXPECT_EQ(record.changelog, "Fixed a thing\r\nAdded another");
  EXPECT_EQ(record.builddate, MakeDateTime(2026, 12, 24));
}

TEST(UpdateVersionReply, ABuildDateThatIsNoDateIsAFormatError) {
  // 31.02.2026 has the right shape but names no day, and 24.12.26 fails for its two-digit year.
  for (const char* date : {"31.02.2026", "xx.12.2026", "24.12.26", "", "00.01.2026", "24.13.2026"}) {
    EXPECT_EQ(ReadVersionReply(Reply("1.2.3 build 4", date)).status, vsFormatError) << date;
  }
  // The separators are not looked at.
  EXPECT_EQ(ReadVersionReply(Reply("1.2.3 build 4", "24/12/2026")).builddate, MakeDateTime(2026, 12, 24));
}

TEST(UpdateVersionReply, AnEmptyOrCutReplyIsAFormatError) {
  EXPECT_EQ(ReadVersionReply("").status, vsFormatError);
  // A whole version does not rescue a reply whose build date breaks off before its closing tag.
  EXPECT_EQ(ReadVersionReply("<version>1.2.3 build 4</version><builddate>24.12.20").status, vsFormatError);
}

}  // namespace
}  // namespace vvd
