/*
 * Checks the values that describe replacements: string pairs, patterns with hexadecimal parts,
 * ICMPv4 type and code, and the line checks that go with them. A string pair is written as a
 * quoted line, accepted by the strict line check and read back unchanged, which ties writer,
 * checker and reader together. The reader takes more than the checker does, for example plain
 * unquoted lines. The checks return a bool, and the readers answer bad input with empty, zero or
 * unchanged values.
 */
#include "base/replacement_values.h"

#include <string>

#include <gtest/gtest.h>

namespace vvd {
namespace {

TEST(StringPair, ReadsQuotedAndPlainLines) {
  struct Case {
    const char* line;
    const char* original;
    const char* replacement;
  };
  // Inside quotes a doubled quote stands for one and "=" is plain text, so the value ends at the
  // first single quote. Unquoted parts lose their outer blanks, and in a=b=c the third part is
  // dropped.
  const Case cases[] = {
      {"\"abc\"=\"xyz\"", "abc", "xyz"},
      {"abc=xyz", "abc", "xyz"},
      {" abc = xyz ", "abc", "xyz"},
      {"\"\"=\"xyz\"", "", "xyz"},
      {"\"abc\"=\"\"", "abc", ""},
      {"\"user=admin\"=\"user=guest\"", "user=admin", "user=guest"},  // "=" inside quotes
      {"\"a\"\"b\"=\"c\"\"\"", "a\"b", "c\""},                          // doubled quotes
      {"\"=\"=\"==\"", "=", "=="},
      {"\"abc\"=xyz", "abc", "xyz"},
      {"a=b=c", "a", "b"},                                              // plain lines: first "="
      {"\"open=x", "\"open", "x"},                                      // no closing quote
      {"", "", ""},
  };
  for (const auto& c : cases) {
    tANSIStringPair pair;
    pair.initialize(c.line);
    EXPECT_EQ(pair.original, c.original) << c.line;
    EXPECT_EQ(pair.replacement, c.replacement) << c.line;
  }
}

TEST(StringPair, RoundTripThroughListLine) {
  const std::pair<std::string, std::string> values[] = {
      {"abc", "xyz"},
      {"user=admin", "x"},
      {"a\"b", "\"quoted\""},
      {"\"", "="},
      {"a\"=\"b", "c\"=\"d\"\"e"},
      {"", "empty original"},
      {"GET|20|/", "PUT|20|/"},
      {" padded ", "x"},
  };
  for (const auto& [original, replacement] : values) {
    tANSIStringPair pair{original, replacement};
    // Quotes inside a value are doubled on writing. The value a"="b becomes "a""=""b", so the
    // reader does not take its inner "=" for the divider.
    const std::string line = pair.getPair("=");
    EXPECT_TRUE(IsStringPairLine(line, false)) << line;
    // The strict flag refuses an empty original; an empty replacement stays allowed.
    EXPECT_EQ(IsStringPairLine(line, true), !original.empty()) << line;
    tANSIStringPair back;
    back.initialize(line);
    EXPECT_EQ(back, pair) << line;
  }
  EXPECT_EQ((tANSIStringPair{"abc", "xyz"}).getPair("="), "\"abc\"=\"xyz\"");
  EXPECT_EQ((tANSIStringPair{"a\"b", ""}).getPair(" -> "), "\"a\"\"b\" -> \"\"");

  tANSIStringPair cleared{"a", "b"};
  cleared.initialize();
  EXPECT_EQ(cleared, tANSIStringPair{});
  // Comparison is case sensitive.
  EXPECT_NE((tANSIStringPair{"a", "b"}), (tANSIStringPair{"a", "B"}));
}

TEST(StringPair, LengthDeltaCountsPatternBytes) {
  // The result is original length minus replacement length: "ab" plus the two bytes 0d 0a is 4,
  // less 1 gives 3. A positive value means the replacement is shorter.
  EXPECT_EQ((tANSIStringPair{"ab|0d0a|", "x"}).getLengthDelta(), 3);
  EXPECT_EQ((tANSIStringPair{"abc", "abcde"}).getLengthDelta(), -2);
  EXPECT_EQ((tANSIStringPair{"GET|20|/", "GET /"}).getLengthDelta(), 0);
  EXPECT_EQ((tANSIStringPair{"x|zz|y", ""}).getLengthDelta(), 0);  // an invalid pattern stands for nothing
}

TEST(HexRepresentation, BinaryValue) {
  tHexRepresentation value{"GET|20|/"};
  EXPECT_TRUE(value.isValid());
  EXPECT_EQ(value.GetHexByteLength(), 5);
  EXPECT_EQ(value.ValueAsBinaryString(), "GET /");
  value.ValueAsString = "plain";
  EXPECT_EQ(value.ValueAsBinaryString(), "plain");
  value.ValueAsString = "|00 ff|";
  // The length 2 is given because the first byte is zero, where a string built from plain C text
  // would end at once.
  EXPECT_EQ(value.ValueAsBinaryString(), std::string("\x00\xff", 2));
  value.ValueAsString = "a|0g|b";
  EXPECT_FALSE(value.isValid());
  EXPECT_EQ(value.ValueAsBinaryString(), "");
  value.initialize();
  EXPECT_EQ(value.ValueAsString, "");
}

TEST(ICMPv4TypeCode, ReadAndWrite) {
  tICMPv4TypeCode value;
  value.initialize("3:13");
  EXPECT_EQ(value, (tICMPv4TypeCode{3, 13}));
  EXPECT_EQ(value.toString(":"), "3:13");
  EXPECT_EQ(value.toString(" / "), "3 / 13");
  value.initialize(" 8 : 0 ");
  EXPECT_EQ(value, (tICMPv4TypeCode{8, 0}));
  // Not two fields: nothing changes.
  for (const char* text : {"5", "1:2:3", "", ":"}) {
    // The value holds 8:0 from the read before, so a reset to 0:0 would be noticed.
    value.initialize(text);
    EXPECT_EQ(value, (tICMPv4TypeCode{8, 0})) << text;
  }
  // A field that is not a plain decimal number gives 0.
  value.initialize("x:-1");
  EXPECT_EQ(value, (tICMPv4TypeCode{0, 0}));
  // A number too large for the field gives 0 and is not cut down, while 2147483647, the largest
  // signed 32-bit value, is still read.
  value.initialize("99999999999999999999:2147483647");
  EXPECT_EQ(value, (tICMPv4TypeCode{0, 2147483647}));
  value.initialize(11, 1);
  EXPECT_EQ(value, (tICMPv4TypeCode{11, 1}));
  EXPECT_NE(value, (tICMPv4TypeCode{11, 0}));
  value.initialize();
  EXPECT_EQ(value, tICMPv4TypeCode{});
}

TEST(LineChecks, MACText) {
  // Accepted are twelve hexadecimal digits, or six pairs divided by "-" or ":" with the same sign
  // throughout.
  const std::pair<const char*, bool> cases[] = {
      {"00-1a-2B-3c-4D-5e", true}, {"001A2B3C4D5E", true},      {"00:1A:2B:3C:4D:5E", true},
      {"00:00:00:00:00:00", true}, {"00:1A:2B:3C:4D", false},   {"00:1A:2B:3C:4D:GG", false},
      {"00:1A-2B:3C:4D:5E", false}, {"00 1A 2B 3C 4D 5E", false}, {"", false},
      {"001A2B3C4D5E6F", false},   {"0x1A2B3C4D5E", false},
  };
  for (const auto& [text, accepted] : cases) EXPECT_EQ(IsMACText(text), accepted) << text;
}

TEST(LineChecks, StringPairLine) {
  struct Case {
    const char* line;
    bool any;
    bool nonEmptyOriginal;
  };
  // Both sides must be quoted, with nothing before, between or after them except the "=". The line
  // "=" in quotes fails because it is a single quoted text, not two.
  const Case cases[] = {
      {"\"a\"=\"b\"", true, true},
      {"\"\"=\"b\"", true, false},
      {"\"a\"=\"\"", true, true},
      {"\"\"=\"\"", true, false},
      {"\"a=b\"=\"c\"", true, true},
      {"\"=\"=\"c\"", true, true},
      {"a=b", false, false},
      {"\"a\"=b", false, false},
      {"\"a\"=\"b", false, false},
      {"\"a\" = \"b\"", false, false},
      {"\"=\"", false, false},
      {"\"a\"=\"b\" ", false, false},
      {"\"a\n\"=\"b\"", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsStringPairLine(c.line, false), c.any) << c.line;
    EXPECT_EQ(IsStringPairLine(c.line, true), c.nonEmptyOriginal) << c.line;
  }
}

TEST(LineChecks, VLANAndPortPairs) {
  // Ids run from 0 to 4095 without sign or leading zeros; blanks around a number are allowed. The
  // long number must be refused and not wrap into the range.
  const std::pair<const char*, bool> vlan[] = {
      {"10=20", true},   {"0=4095", true},  {" 1 = 2 ", true},  {"10=4096", false},
      {"10", false},     {"1=2=3", false},  {"01=2", false},    {"1=", false},
      {"=1", false},     {"-1=2", false},   {"+1=2", false},    {"1=2x", false},
      {"99999999999999999999999=1", false}, {"", false},
  };
  for (const auto& [line, accepted] : vlan) EXPECT_EQ(IsVLANIDPairLine(line), accepted) << line;

  // 4294967376 is 2^32 + 80, so it would pass as port 80 if it were cut to 32 bits before the
  // range check.
  const std::pair<const char*, bool> ports[] = {
      {"80=8080", true}, {"0=65535", true}, {"80=65536", false}, {"80", false},
      {"80=80=80", false}, {"0080=80", false}, {"4294967376=80", false},
  };
  for (const auto& [line, accepted] : ports) EXPECT_EQ(IsPortPairLine(line), accepted) << line;
}

TEST(LineChecks, ICMPv4TypeCodeText) {
  // The highest code depends on the type: 15 for type 3, 3 for type 5, 1 for type 11 and 0 for
  // types 0, 8 and 18. Leading zeros are refused in both fields.
  const std::pair<const char*, bool> cases[] = {
      {"3:13", true},  {"8:0", true},   {"0:0", true},   {"3:15", true},  {"5:3", true},
      {"11:1", true},  {"18:0", true},  {"3:16", false}, {"19:0", false}, {"8:1", false},
      {"00:0", false}, {"3:00", false}, {"5:4", false},  {"11:2", false}, {"0:1", false},
      {"3", false},    {"3:1:1", false}, {"a:0", false}, {"-3:0", false}, {"", false},
  };
  for (const auto& [text, accepted] : cases) EXPECT_EQ(IsICMPv4TypeCodeText(text), accepted) << text;
}

}  // namespace
}  // namespace vvd
