/*
 * Exercises the general helpers for byte order, text fields, numbers, digests, hex patterns, files
 * and folders. Most tests run a table of inputs through one helper and print the input on a
 * mismatch, so a new edge case is usually one more row. Related helpers are checked against each
 * other, such as a pattern's computed length against the bytes it produces. The file tests work in
 * temporary folders of their own; one of them also changes the working folder of the whole process
 * and has to put it back.
 */
#include "base/general_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/test_support.h"

namespace vvd {
namespace {

TEST(ByteOrder, SwapsReverseTheBytes) {
  // The static_asserts need the swap functions to stay constexpr; otherwise this test stops
  // compiling.
  static_assert(SwapWord(0x1234) == 0x3412);
  static_assert(SwapLongword(0x11223344U) == 0x44332211U);
  static_assert(SwapInt64(0x0102030405060708ULL) == 0x0807060504030201ULL);
  EXPECT_EQ(SwapWord(SwapWord(0xBEEF)), 0xBEEF);
  EXPECT_EQ(SwapLongword(0x000000FFU), 0xFF000000U);
}

TEST(TextFields, TokensAndIndexes) {
  EXPECT_EQ(TextAfterToken("key=Value=x", "="), "Value=x");
  // The flag makes the search ignore case. Without it "type: " does not occur in the text, and a
  // token that is not found gives an empty result.
  EXPECT_EQ(TextAfterToken("Content-TYPE: text", "type: ", true), "text");
  EXPECT_EQ(TextAfterToken("Content-TYPE: text", "type: ", false), "");
  EXPECT_EQ(TextAfterToken("abc", ""), "");

  EXPECT_EQ(TextBeforeToken("a.b.c", "."), "a");
  EXPECT_EQ(TextBeforeToken("a.b.c", ".", true), "a.b");
  // A missing token gives back the whole text here, the opposite of TextAfterToken, which gives an
  // empty one. The third argument picks the last occurrence instead of the first.
  EXPECT_EQ(TextBeforeToken("a.b.c", "-", true), "a.b.c");
  EXPECT_EQ(TextBeforeToken("a.b.c", "-"), "a.b.c");
  // Overlapping occurrences count: the last "aa" of "xaaa" starts at its third character.
  EXPECT_EQ(TextBeforeToken("xaaa", "aa", true), "xa");
  EXPECT_EQ(TextBeforeToken("xAaA", "aa", true, true), "xA");  // copied from the text
  EXPECT_EQ(TextBeforeToken("File.PCAP.pcap", ".PCAP", true, true), "File.PCAP");

  // Indexes count from 1, so 3 starts at "c". Anything below 1 acts as 1, and an index past the
  // end gives an empty text.
  EXPECT_EQ(TextFromIndex("abcdef", 3), "cdef");
  EXPECT_EQ(TextFromIndex("abcdef", 0), "abcdef");
  EXPECT_EQ(TextFromIndex("abcdef", -5), "abcdef");
  EXPECT_EQ(TextFromIndex("abcdef", 6), "f");
  EXPECT_EQ(TextFromIndex("abcdef", 7), "");

  // A count of zero or less gives an empty text, and one beyond the length gives the whole text.
  EXPECT_EQ(LeftChars("abcdef", 2), "ab");
  EXPECT_EQ(LeftChars("abcdef", 0), "");
  EXPECT_EQ(LeftChars("abcdef", -1), "");
  EXPECT_EQ(LeftChars("abc", 10), "abc");
}

TEST(TextFields, StripQuotes) {
  // One quote is removed at each end where there is one, without needing a partner. A lone quote
  // must be taken only once, and quotes inside the text stay.
  const std::pair<const char*, const char*> cases[] = {
      {"\"abc\"", "abc"}, {"\"abc", "abc"}, {"abc\"", "abc"}, {"\"", ""},
      {"\"\"", ""},       {"abc", "abc"},   {"", ""},         {"a\"b", "a\"b"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(StripQuotes(text), expected) << text;
}

TEST(TextFields, SevenBitAsciiGivesOneQuestionMarkPerCharacter) {
  struct Case { std::string_view text; std::string_view ascii; };
  const Case cases[] = {
      {"plain \"text\" \\ 123", "plain \"text\" \\ 123"},
      {"caf\xC3\xA9", "caf?"},                    // two-byte character
      {"\xE2\x82\xAC 5", "? 5"},                  // euro sign, three bytes
      {"\xF0\x9F\x98\x80!", "?!"},               // four bytes
      {"\xC3", "?"},                                // lead byte cut off at the end
      {"\xE2\x82x", "??x"},                        // sequence broken by an ASCII byte
      {"\x80\xBF\xFF", "???"},                    // stray continuation and invalid bytes
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(ToSevenBitAscii(c.text), c.ascii) << c.text;
}

TEST(TextFields, ShortenWithEllipsis) {
  const std::string twenty = "abcdefghijklmnopqrst";
  // The limit of 10 is spent as 3 leading characters, 3 dots and 4 trailing ones.
  EXPECT_EQ(ShortenWithEllipsis(twenty, 10), "abc...qrst");
  EXPECT_EQ(ShortenWithEllipsis(twenty, 20), twenty);
  // An odd limit is not used up: 11 gives the same 10 characters as a limit of 10.
  EXPECT_EQ(ShortenWithEllipsis(twenty, 11), "abc...qrst");
  EXPECT_EQ(ShortenWithEllipsis(twenty, 4), "...t");
  // Below 4 the counts are clamped instead of reaching before the text.
  for (const int max : {3, 2, 1, 0, -7}) EXPECT_EQ(ShortenWithEllipsis(twenty, max), "...") << max;
  // Characters, not bytes: a multi-byte character is never cut apart.
  const std::string accented = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 8 x e-acute
  EXPECT_EQ(ShortenWithEllipsis(accented, 8), accented);
  // Six characters are split into 1 leading, 3 dots and 2 trailing. The result is 9 bytes long, so
  // the limit must not be taken as a buffer size.
  EXPECT_EQ(ShortenWithEllipsis(accented, 6), "\xC3\xA9...\xC3\xA9\xC3\xA9");
}

TEST(TextFields, DelimitedFields) {
  struct Case {
    const char* text;
    const char* delimiter;
    int count;
    const char* fields[4];
  };
  // Fields are trimmed and numbered from 1. A blank text has no fields, and neither has a lone
  // delimiter, yet two delimiters give three empty fields. The fields array always lists four
  // values, so numbers past the last field are checked to give an empty text.
  const Case cases[] = {
      {"a; b ;c", ";", 3, {"a", "b", "c", ""}},
      {"", ";", 0, {"", "", "", ""}},
      {"  \t", ";", 0, {"", "", "", ""}},
      {";", ";", 0, {"", "", "", ""}},
      {";;", ";", 3, {"", "", "", ""}},
      {"one", ";", 1, {"one", "", "", ""}},
      {"a::b::c", "::", 3, {"a", "b", "c", ""}},
      {"a:::b", "::", 2, {"a", ":b", "", ""}},  // non-overlapping, left to right
      {" x = y ", "=", 2, {"x", "y", "", ""}},
      {"a;b", "", 1, {"a;b", "", "", ""}},      // an empty delimiter never occurs
  };
  for (const auto& c : cases) {
    // Number 0, negative numbers and numbers past the end all give an empty text, the same as a
    // field that is really empty. Only the count tells these cases apart.
    EXPECT_EQ(CountDelimitedFields(c.text, c.delimiter), c.count) << c.text;
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(GetDelimitedField(c.text, c.delimiter, n), c.fields[n - 1]) << c.text << " #" << n;
    EXPECT_EQ(GetDelimitedField(c.text, c.delimiter, 0), "");
    EXPECT_EQ(GetDelimitedField(c.text, c.delimiter, -1), "");
  }
}

TEST(TextFields, TagValueOfXmlReply) {
  const std::string reply =
      "<?xml version=\"1.0\"?><info><version>2.4.1</version>"
      "<Changelog>fixed things</CHANGELOG><builddate>2024-03-01";
  // The value runs from the end of the opening tag to the matching closing tag, so the XML
  // declaration in front does not disturb the search.
  EXPECT_EQ(GetTagValue(reply, "version"), "2.4.1");
  EXPECT_EQ(GetTagValue(reply, "Changelog"), "fixed things");  // closing tag in other case
  EXPECT_EQ(GetTagValue(reply, "builddate"), "2024-03-01");    // missing closing tag: to the end
  // A tag that is not in the text falls back to the text's first tag.
  EXPECT_EQ(GetTagValue("<a>x</a><b>y</b>", "c"), "x</a><b>y</b>");
  // Tag "c" is never opened, so the value starts after the first tag, but its end is still
  // searched as "</c>", which leaves "x".
  EXPECT_EQ(GetTagValue("<a>x</c>y", "c"), "x");
  // An attribute: the closing tag is searched by the element's name only.
  EXPECT_EQ(GetTagValue("<item lang=en>hello</item>", "item lang=en"), "hello");
  EXPECT_EQ(GetTagValue("no tags at all", "version"), "");
}

TEST(TextFields, SanitizeAndRepair) {
  // Slashes, colon, semicolon, bar and equals sign become "-", the star becomes "+", the double
  // quote a blank, and square and angle brackets become round ones. The question mark is dropped.
  // A CR LF pair becomes one blank, while the lone line feed in the next check is kept.
  EXPECT_EQ(SanitizeFilename("a/b\\c*d?e\"f:g;h[i]j<k>l|m=n\r\no"), "a-b-c+de f-g-h(i)j(k)l-m-n o");
  EXPECT_EQ(SanitizeFilename("line\nonly"), "line\nonly");
  // "It’s" written as UTF-8, read as Windows-1252 and written again as UTF-8.
  EXPECT_EQ(RepairMojibake("It\xC3\xA2\xE2\x82\xAC\xE2\x84\xA2s"), "It's");
  EXPECT_EQ(RepairMojibake("wait\xC3\xA2\xE2\x82\xAC\xC2\xA6"), "wait...");
  EXPECT_EQ(RepairMojibake("\xC3\xA2\xE2\x82\xAC\xC5\x93q\xC3\xA2\xE2\x82\xAC\xC2\x9D"), "\"q\"");
  // The literal is split before "2" because a hexadecimal escape takes in every hex digit that
  // follows; joined up, the "2" would become part of the escape. The "a" after the last escapes
  // below is kept apart for the same reason.
  EXPECT_EQ(RepairMojibake("1\xC3\xA2\xE2\x82\xAC\xE2\x80\x9C" "2"), "1-2");
  EXPECT_EQ(RepairMojibake("\xC3\x82\xC2\xA9 Caf\xC3\x83\xC2\xA9 Espa\xC3\x83\xC2\xB1" "a"),
            "(c) Caf\xC3\xA9 Espa\xC3\xB1" "a");
  // The repair comes before the replacement: the damaged quotes first become plain double quotes
  // and then blanks. The blanks at both ends are not trimmed.
  EXPECT_EQ(SanitizeFilename("\xC3\xA2\xE2\x82\xAC\xC5\x93x\xC3\xA2\xE2\x82\xAC\xC2\x9D"), " x ");
  EXPECT_EQ(RepairMojibake("caf\xC3\xA9"), "caf\xC3\xA9");  // proper UTF-8 stays
}

TEST(NumberText, SizeToText) {
  // A unit is used only once the size is above its limit, so exactly 1024 stays a plain number and
  // 1048576 is still "1,024.00 k". Nothing in the table goes beyond G: 5 * 2^40 bytes is written
  // as 5,120.00 G. Negative sizes are written unscaled.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},
      {-5, "-5"},
      {1024, "1024"},
      {1025, "1.00 k"},
      {1536, "1.50 k"},
      {1048576, "1,024.00 k"},
      {1048577, "1.00 M"},
      {1073741824, "1,024.00 M"},
      {1073741825, "1.00 G"},
      {std::int64_t{5} << 40, "5,120.00 G"},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(SizeToText(bytes), expected) << bytes;
}

TEST(NumberText, ThousandsText) {
  EXPECT_EQ(ThousandsText(0), "0");
  EXPECT_EQ(ThousandsText(999), "999");
  EXPECT_EQ(ThousandsText(1000), "1,000");
  EXPECT_EQ(ThousandsText(-123456), "-123,456");
  // The smallest value has no positive counterpart in 64 bits, so negating it before grouping the
  // digits would overflow.
  EXPECT_EQ(ThousandsText(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");
}

TEST(NumberText, TryTextToUInt64) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Decimal texts are judged by value, so leading zeros do no harm, but hexadecimal texts are
  // limited to 16 digits even when the extra ones are zeros. A "$" without digits reads as 0.
  // White space around the number is accepted, signs are not.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"$FFFFFFFFFFFFFFFF", kMax},
      {"$ffffffffffffffff", kMax},
      {" 42 ", 42},
      {"\t7\r\n", 7},
      {"18446744073709551615", kMax},
      {"00000000000000000000000042", 42},  // long but in range
      {"$", 0},
      {"$0000000000000000", 0},
      {"$00000000000000001", std::nullopt},  // 17 digits
      {"-1", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"184467440737095516150", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"12a", std::nullopt},
      {"1F", std::nullopt},  // hexadecimal digits only after "$"
      {"+5", std::nullopt},
      {"0x10", std::nullopt},
      {"$1G", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // The start value differs from every expected result, so a failed call that writes to its
    // output is noticed.
    std::uint64_t value = 12345;
    const bool ok = TryTextToUInt64(text, value);
    EXPECT_EQ(ok, expected.has_value()) << text;
    if (expected) {
      EXPECT_EQ(value, *expected) << text;
      EXPECT_EQ(TextToUInt64(text), *expected) << text;
    } else {
      EXPECT_EQ(value, 12345U) << text;  // untouched on failure
      // TextToUInt64 has to refuse exactly the texts that TryTextToUInt64 refuses, with a fixed
      // message that does not contain the text.
      try {
        (void)TextToUInt64(text);
        ADD_FAILURE() << "no exception for " << text;
      } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "Invalid uint64 value");
      }
    }
  }
}

TEST(Digest, MD5VectorsOfRfc1321) {
  // The digests are expected in upper case, which matters wherever they are compared as texts. The
  // last two messages, 62 and 80 bytes long, need a second 64-byte block once padding is added, so
  // they also test the step from block to block.
  const std::pair<const char*, const char*> cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [text, digest] : cases) EXPECT_EQ(MD5HexOfText(text), digest) << text;
  // The UTF-8 bytes are hashed: two folder names that differ only outside ASCII differ.
  EXPECT_NE(MD5HexOfText("/data/caf\xC3\xA9"), MD5HexOfText("/data/caf\xC3\xA8"));
  // The length is given so that the zero byte and the "b" after it are hashed too.
  EXPECT_EQ(MD5HexOfText(std::string("a\0b", 3)), "70350F6027BCE3713F6B76473084309B");
}

TEST(HexPattern, ValidityLengthAndBytes) {
  struct Case {
    const char* pattern;
    bool valid;
    std::int64_t length;
    std::string binary;
  };
  // Bars split a pattern into sections that alternate between literal text and hexadecimal,
  // starting with literal. The number of sections must be odd, so each hexadecimal part needs its
  // closing bar even when nothing follows: "ab|0d0a|" has three sections and is valid, "ab|0d" has
  // two and is not. An invalid pattern gives length 0 and no bytes.
  const Case cases[] = {
      {"ab|0d 0a|cd", true, 6, "ab\r\ncd"},
      {"GET|20|/", true, 5, "GET /"},
      {"Host: |0d0a|", true, 8, "Host: \r\n"},  // blanks of literal sections stay
      {"ab|0d0a|", true, 4, "ab\r\n"},
      {"|00|", true, 1, std::string(1, '\0')},
      {"a|0d0|b", true, 3, "a\rb"},             // a trailing single digit is ignored
      {"ab|0d", false, 0, ""},                  // two sections
      {"a|zz|b", false, 0, ""},                 // not hexadecimal
      {"|", false, 0, ""},
      {"", false, 0, ""},
      {"plain", true, 5, "plain"},
      {"a|41|b|42 43|c", true, 6, "aAbBCc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsHexPatternValid(c.pattern), c.valid) << c.pattern;
    EXPECT_EQ(HexPatternByteLength(c.pattern), c.length) << c.pattern;
    EXPECT_EQ(HexPatternToBinary(c.pattern), c.binary) << c.pattern;
    if (c.valid) {
      // The length is worked out by a separate function, so the two must agree on ignored digits
      // and blanks: "a|0d0|b" is 3 both ways.
      EXPECT_EQ(static_cast<std::int64_t>(HexPatternToBinary(c.pattern).size()), c.length) << c.pattern;
    }
  }
  EXPECT_TRUE(IsHexText(""));
  EXPECT_TRUE(IsHexText("09afAF"));
  EXPECT_FALSE(IsHexText("0g"));
  // IsHexText accepts no blanks, although blanks between byte pairs are fine for HexPatternToBytes
  // below.
  EXPECT_FALSE(IsHexText("0 a"));
  EXPECT_EQ(HexPatternToBytes("00 ff 7F"), std::string("\x00\xff\x7f", 3));
  EXPECT_EQ(HexPatternToBytes("abc"), "\xab");
  EXPECT_EQ(HexPatternToBytes("0x41"), "");  // refused, never half-read
  EXPECT_EQ(HexPatternToBytes("4G"), "");
}

TEST(Files, SizeAttributesAndLookup) {
  test::TempDir dir;
  const auto file = dir.writeFile("data.bin", std::string(1234, 'x'));
  const auto hidden = dir.writeFile(".hidden", "x");
  EXPECT_EQ(FileSizeOf(file.string()), 1234);
  EXPECT_EQ(FileSizeOf(dir.writeFile("empty", "").string()), 0);
  // -1 marks a missing file, which keeps it apart from an empty one with size 0.
  EXPECT_EQ(FileSizeOf((dir / "missing").string()), -1);

  // The result is optional: an empty set means a file with nothing special about it, while no
  // value at all means there is no such file.
  EXPECT_EQ(FileAttributesOf(file.string()), TFileAttributes{});
  EXPECT_EQ(FileAttributesOf(hidden.string()), TFileAttributes{atrHidden});
  EXPECT_EQ(FileAttributesOf(dir.path().string()), TFileAttributes{atrDirectory});
  // Mode 0444 takes away all write permission. The call is asserted because the read-only check
  // after it means nothing if the mode did not change.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_EQ(FileAttributesOf(file.string()), TFileAttributes{atrReadOnly});
  EXPECT_FALSE(FileAttributesOf((dir / "missing").string()).has_value());

  EXPECT_EQ(FindFileInCurrentDir(file.string()), file.string());
  EXPECT_EQ(FindFileInCurrentDir((dir / "missing").string()), "");
  EXPECT_EQ(FindFileInCurrentDir(dir.path().string()), "");  // a folder is no file
  EXPECT_EQ(FindFileInCurrentDir(""), "");
}

TEST(Files, FindFileInCurrentDirUsesTheWorkingFolder) {
  test::TempDir dir;
  dir.writeFile("here.txt", "x");
  // The working folder belongs to the whole process, so it is restored before the results are
  // checked and before the temporary folder is removed.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::string found = FindFileInCurrentDir("here.txt");
  const std::string missing = FindFileInCurrentDir("there.txt");
  std::filesystem::current_path(previous);
  // The working folder is reported with symbolic links resolved, so the expected path has to be
  // made canonical too, or the test would fail where the temporary folder is reached through a
  // link.
  EXPECT_EQ(std::filesystem::path(found), std::filesystem::canonical(dir.path()) / "here.txt");
  EXPECT_EQ(missing, "");
}

TEST(Files, DirectoryWritableProbe) {
  test::TempDir dir;
  EXPECT_TRUE(IsDirectoryWritable(dir.path().string()));
  EXPECT_TRUE(IsDirectoryWritable(dir.path().string() + "/"));
  EXPECT_FALSE(std::filesystem::exists(dir / "writetest.tmp"));  // nothing left behind
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  EXPECT_FALSE(IsDirectoryWritable((dir / "missing").string()));
  EXPECT_FALSE(IsDirectoryWritable(""));

  dir.writeFile("writetest.tmp", "mine");
  // The probe needs its file name to be free. If the name is taken, the answer is false even
  // though the folder can be written, because overwriting could destroy someone's data.
  EXPECT_FALSE(IsDirectoryWritable(dir.path().string()));
  EXPECT_EQ(test::ReadFileBytes(dir / "writetest.tmp"), "mine");  // an existing file is not touched
}

TEST(Files, VersionOfOurOwnPrograms) {
  // The link in /proc names the running test program, so the version is read from a real binary
  // built with the same version macros.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string expected = std::to_string(VVD_VERSION_MAJOR) + "." + std::to_string(VVD_VERSION_MINOR) +
                               "." + std::to_string(VVD_VERSION_PATCH) + " build 0";
  EXPECT_EQ(FileVersionText(self), expected);

  // A copy of one of our programs still carries its version; other files have none.
  test::TempDir dir;
  std::filesystem::copy_file(self, dir / "copy");
  EXPECT_EQ(FileVersionText((dir / "copy").string()), expected);
  // Having the version marker in a text file is not enough; such a file gives "0", just like a
  // missing one.
  EXPECT_EQ(FileVersionText(dir.writeFile("text", "vvd-program-version:1.2.3 build 4").string()), "0");
  EXPECT_EQ(FileVersionText((dir / "missing").string()), "0");
  EXPECT_EQ(FileVersionText("/bin/sh"), "0");
}

TEST(Folders, AppDataAndTempEndWithSeparator) {
  const std::string temp = TempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  const std::string appData = AppDataFolder();
  // The application data folder may be empty on a machine that offers none, so only a non-empty
  // result has to end with a separator.
  if (!appData.empty()) {
    EXPECT_EQ(appData.back(), '/');
  }
}

}  // namespace
}  // namespace vvd
