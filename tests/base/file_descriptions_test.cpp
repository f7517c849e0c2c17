/*
 * Checks how descriptions of capture files are kept in a descript.ion file beside them, and the
 * loading and saving of text lines beneath that. Setting a description drops the line held for
 * that name, adds a new one at the end and keeps the file's encoding and line break. Parsing turns
 * one such line back into a name and a text. The tests use temporary folders and compare raw bytes
 * where marks and encodings matter.
 */
#include "base/file_descriptions.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/text_lines_file.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

// An unquoted name ends at the first space. The description loses its leading spaces, stops at
// character 4 or at a quote, and has each backslash followed by n turned into CR LF.
TEST(FileDescriptions, ParsingLines) {
  struct Case {
    const char* line;
    const char* name;
    const char* description;
  };
  const Case cases[] = {
      {"trace.pcap some text", "trace.pcap", "some text"},
      {"trace.pcap", "trace.pcap", ""},
      {"\"my trace.pcap\"  quoted name \x04\xC2", "my trace.pcap", "quoted name "},
      {"\"a.pcap\" first\\nsecond\x04\xC2", "a.pcap", "first\r\nsecond"},
      {"\"a.pcap\" text \"ends here\" ", "a.pcap", "text"},
      {"\"unterminated", "unterminated", ""},
      {"b.pcap kept\x04 cut", "b.pcap", "kept"},
  };
  for (const Case& c : cases) {
    const tDescriptionEntry entry = ParseDescriptionLine(c.line);
    EXPECT_EQ(entry.Filename, c.name) << c.line;
    EXPECT_EQ(entry.Description, c.description) << c.line;
    EXPECT_EQ(entry.ID, 0);
  }
}

TEST(FileDescriptions, SettingReplacesTheFilesLineAndKeepsTheOthers) {
  test::TempDir dir;
  // The stored name differs from the capture's in letter case alone, yet its line must be the one
  // replaced. The capture itself is never created, since its path is enough.
  dir.writeFile("descript.ion", "first.pcap one\r\n\"Trace.PCAP\" old\x04\xC2\r\nlast.pcap three\r\n");
  const std::string capture = (dir / "trace.pcap").string();

  SetFileDescription(capture, "line one\r\nline two\nline three");
  // CR LF and a lone LF are both stored as backslash and n, so a description stays on one line of
  // the file.
  const std::string expected =
      "first.pcap one\r\nlast.pcap three\r\n\"trace.pcap\" line one\\nline two\\nline three\x04\xC2\r\n";
  EXPECT_EQ(test::ReadFileBytes(dir / "descript.ion"), expected);

  // This call has to find the quoted line written by the first one, or the file would grow to four
  // lines.
  SetFileDescription(capture, "again");
  const tTextLinesFile file = LoadTextLines((dir / "descript.ion").string());
  ASSERT_EQ(file.Lines.size(), 3u);
  EXPECT_EQ(file.Lines[0], "first.pcap one");
  EXPECT_EQ(file.Lines[1], "last.pcap three");
  EXPECT_EQ(ParseDescriptionLine(file.Lines[2]).Description, "again");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary file";
}

TEST(FileDescriptions, ANewFileAndTheTwoLinesRoundTrip) {
  test::TempDir dir;
  SetFileDescription((dir / "x.pcapng").string(), "two\r\nlines");
  EXPECT_EQ(test::ReadFileBytes(dir / "descript.ion"), "\"x.pcapng\" two\\nlines\x04\xC2\n");
  const tTextLinesFile file = LoadTextLines((dir / "descript.ion").string());
  ASSERT_EQ(file.Lines.size(), 1u);
  EXPECT_EQ(ParseDescriptionLine(file.Lines[0]).Description, "two\r\nlines");
}

TEST(FileDescriptions, TheFilesEncodingIsKept) {
  test::TempDir dir;
  // UTF-16 little endian with a byte-order mark: "a.pcap x" CR LF.
  std::string utf16 = "\xFF\xFE";
  for (char ch : std::string("a.pcap x\r\n")) {
    utf16 += ch;
    utf16 += '\0';
  }
  dir.writeFile("descript.ion", utf16);
  SetFileDescription((dir / "b.pcap").string(), "\xC3\xA4");  // "ä"
  const tTextLinesFile file = LoadTextLines((dir / "descript.ion").string());
  EXPECT_EQ(file.Encoding, tfeUTF16LE);
  ASSERT_EQ(file.Lines.size(), 2u);
  EXPECT_EQ(file.Lines[0], "a.pcap x");
  EXPECT_EQ(file.Lines[1], "\"b.pcap\" \xC3\xA4\x04\xC3\x82");  // U+00C2 as a character
  const std::string bytes = test::ReadFileBytes(dir / "descript.ion");
  // The literal holds zero bytes, so its length must be given. The eight bytes are four UTF-16
  // units: 0004, 00C2, CR and LF.
  EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string("\x04\0\xC2\0\r\0\n\0", 8));
}

TEST(FileDescriptions, AFailedSaveKeepsTheOldFile) {
  test::TempDir dir;
  const fs::path folder = dir / "gone";
  EXPECT_THROW(SetFileDescription((folder / "a.pcap").string(), "x"), IOError);
  // A description file that cannot be read (a folder of that name) is reported, not replaced.
  fs::create_directory(dir / "descript.ion");
  EXPECT_THROW(SetFileDescription((dir / "a.pcap").string(), "x"), IOError);
  EXPECT_TRUE(fs::is_directory(dir / "descript.ion"));
}

TEST(TextLinesFile, LineBreaksAndMarks) {
  test::TempDir dir;
  const auto load = [&](std::string_view bytes) {
    return LoadTextLines(dir.writeFile("t.txt", bytes).string());
  };
  tTextLinesFile file = load("a\nb\r\nc\rd");
  EXPECT_EQ(file.Lines, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(file.LineBreak, "\n");
  // An empty line in the middle counts, but the break at the end of the file adds no line.
  EXPECT_EQ(load("a\r\n\r\nb\r\n").Lines, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(load("a\r\n").LineBreak, "\r\n");
  file = load("\xEF\xBB\xBFx\r\n");
  EXPECT_EQ(file.Encoding, tfeUTF8BOM);
  EXPECT_EQ(file.Lines, std::vector<std::string>{"x"});
  // D83D and DE00 join to U+1F600, four bytes in UTF-8. The odd byte at the end cannot form a unit
  // and becomes U+FFFD instead of being dropped.
  file = load(std::string("\xFE\xFF\xD8\x3D\xDE\x00\x00\n\xD8", 9));  // a surrogate pair, then half a unit
  EXPECT_EQ(file.Encoding, tfeUTF16BE);
  EXPECT_EQ(file.Lines, (std::vector<std::string>{"\xF0\x9F\x98\x80", "\xEF\xBF\xBD"}));
  file.Lines = {"\xF0\x9F\x98\x80"};
  // Saving writes back the byte-order mark and the LF recorded by loading, so replacing Lines is
  // enough.
  SaveTextLines((dir / "t.txt").string(), file);
  EXPECT_EQ(test::ReadFileBytes(dir / "t.txt"), std::string("\xFE\xFF\xD8\x3D\xDE\x00\x00\n", 8));
  EXPECT_THROW(LoadTextLines((dir / "missing.txt").string()), IOError);
}

}  // namespace
}  // namespace vvd
