#include "base/domain_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"

namespace vvd {
namespace {

tFQDN Name(std::string_view text) {
  tFQDN name;
  name.setFQDN(text);
  return name;
}

using Bytes = std::vector<std::uint8_t>;

TEST(FQDN, SetFQDN) {
  struct Case { const char* text; int count; const char* backwards; };
  const Case cases[] = {
      {"ab.cde.fg", 3, "fg.cde.ab"},
      {"", 0, ""},
      {"   ", 0, ""},
      {"localhost", 1, "localhost"},
      {"ab.cde.fg.", 4, ".fg.cde.ab"},  // a trailing dot gives an empty last label
      {"a..b", 3, "b..a"},
      {"Www.Example.COM", 3, "COM.Example.Www"},
  };
  for (const auto& c : cases) {
    const tFQDN name = Name(c.text);
    EXPECT_EQ(name.FullFQDN, c.text);
    EXPECT_EQ(name.ElementCount, c.count) << c.text;
    EXPECT_EQ(name.Elements.size(), static_cast<std::size_t>(c.count)) << c.text;
    EXPECT_EQ(name.FullFQDNBackwards, c.backwards) << c.text;
  }
  EXPECT_EQ(Name("ab.cde.fg").Elements, (std::vector<std::string>{"ab", "cde", "fg"}));

  tFQDN reused = Name("a.b.c.d");
  reused.setFQDN("x.y");
  EXPECT_EQ(reused.ElementCount, 2);
  EXPECT_EQ(reused.FullFQDNBackwards, "y.x");
  reused.initialize();
  EXPECT_EQ(reused.ElementCount, 0);
  EXPECT_TRUE(reused.FullFQDN.empty());
  EXPECT_TRUE(reused.Elements.empty());
}

TEST(FQDN, LongLabelsAreCutInLabelsOnly) {
  const std::string label70(70, 'x');
  const tFQDN name = Name(label70 + ".example.org");
  EXPECT_EQ(name.FullFQDN, label70 + ".example.org");
  ASSERT_EQ(name.ElementCount, 3);
  EXPECT_EQ(name.Elements[0], std::string(63, 'x'));
  EXPECT_EQ(name.FullFQDNBackwards, "org.example." + std::string(63, 'x'));
  // A name that differs only beyond the 63rd byte of a label compares equal.
  EXPECT_EQ(name, Name(std::string(64, 'x') + ".example.org"));

  // A multi-byte character across the cut is dropped whole: 62 ASCII bytes and "é" (2 bytes).
  const tFQDN utf8 = Name(std::string(62, 'a') + "\xC3\xA9");
  EXPECT_EQ(utf8.Elements[0], std::string(62, 'a'));
  // Exactly 63 bytes stay as they are.
  const tFQDN fits = Name(std::string(61, 'a') + "\xC3\xA9");
  EXPECT_EQ(fits.Elements[0].size(), 63U);
}

TEST(FQDN, CompareByReversedTextExactCase) {
  EXPECT_NE(Name("www.example.com"), Name("WWW.example.com"));
  EXPECT_EQ(Name("www.example.com"), Name("www.example.com"));
  // Sorted by top-level domain first.
  EXPECT_TRUE(Name("zz.example.com") < Name("aa.example.org"));
  EXPECT_TRUE(Name("aa.example.org") > Name("zz.example.com"));
  EXPECT_TRUE(Name("a.com") <= Name("a.com"));
  EXPECT_TRUE(Name("a.com") >= Name("a.com"));
  // Bytes compare unsigned: a non-ASCII label sorts after ASCII ones.
  EXPECT_TRUE(Name("\xC3\xA9.com") > Name("z.com"));
}

TEST(FQDN, PartialName) {
  const tFQDN name = Name("ab.cde.fg");
  EXPECT_EQ(name.getPartialFQDN(2), "cde.fg");
  EXPECT_EQ(name.getPartialFQDN(1), "fg");
  EXPECT_EQ(name.getPartialFQDN(3), "ab.cde.fg");
  EXPECT_EQ(name.getPartialFQDN(5), "ab.cde.fg");
  EXPECT_EQ(name.getPartialFQDN(0), "");
  EXPECT_EQ(name.getPartialFQDN(-1), "");
  EXPECT_EQ(Name("").getPartialFQDN(2), "");
  // Taken from the full name, not from the cut labels.
  const std::string label70(70, 'x');
  EXPECT_EQ(Name(label70 + ".org").getPartialFQDN(2), label70 + ".org");
}

TEST(FQDN, WireForm) {
  EXPECT_EQ(Name("ab.cde.fg").getAsFrameBufferArray(),
            (Bytes{2, 'a', 'b', 3, 'c', 'd', 'e', 2, 'f', 'g', 0}));
  // The empty name gives two zero bytes; callers that place names one after another
  // (search lists) expect a name to end at its first zero byte.
  EXPECT_EQ(Name("").getAsFrameBufferArray(), (Bytes{0, 0}));
  // A trailing dot is the root: the closing zero byte already stands for it.
  EXPECT_EQ(Name("ab.cde.fg.").getAsFrameBufferArray(), Name("ab.cde.fg").getAsFrameBufferArray());
  // Labels are UTF-8 bytes; the length byte counts bytes.
  EXPECT_EQ(Name("\xC3\xA9.de").getAsFrameBufferArray(), (Bytes{2, 0xC3, 0xA9, 2, 'd', 'e', 0}));
  // 63 bytes is the longest label.
  const Bytes longest = Name(std::string(63, 'x') + ".org").getAsFrameBufferArray();
  ASSERT_EQ(longest.size(), 63U + 4 + 2);
  EXPECT_EQ(longest[0], 63);
}

TEST(FQDN, WireFormRefusesWhatAFrameCannotCarry) {
  const std::string label63(63, 'x');
  // 253 characters is the longest name: 255 bytes in wire form.
  const std::string longest = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'x');
  ASSERT_EQ(longest.size(), 253U);
  EXPECT_EQ(Name(longest).getAsFrameBufferArray().size(), 255U);

  const std::string refused[] = {
      std::string(70, 'x') + ".example.org",  // would become a compression pointer
      std::string(64, 'x'),
      longest + "x",                           // 256 bytes in wire form
      "a..b",                                  // an empty label would end the name early
      ".a",
  };
  for (const auto& text : refused) {
    try {
      (void)Name(text).getAsFrameBufferArray();
      ADD_FAILURE() << "no exception for " << text;
    } catch (const InvalidArgumentError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("Error: ", 0), 0U) << message;
      EXPECT_NE(message.find("(tFQDN.getAsFrameBufferArray)"), std::string::npos) << message;
    }
  }
}

TEST(FQDNPair, Normalize) {
  tFQDNPair pair;
  pair.initialize();
  EXPECT_EQ(pair.Original.ElementCount, 0);
  pair.Original = Name("a.org");
  pair.Replacement = Name("b.com");
  pair.normalize();
  EXPECT_EQ(pair.Original.FullFQDN, "b.com");
  EXPECT_EQ(pair.Replacement.FullFQDN, "a.org");
  pair.normalize();
  EXPECT_EQ(pair.Original.FullFQDN, "b.com");
}

TEST(NameResolutionAnswer, TypesAndKeys) {
  EXPECT_EQ(NRAnswerTypeToInt(nraUnknown), 0);
  EXPECT_EQ(NRAnswerTypeToInt(nraText), 3);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(NRAnswerTypeToInt(IntToNRAnswerType(i)), i);
  EXPECT_EQ(IntToNRAnswerType(4), nraUnknown);
  EXPECT_EQ(IntToNRAnswerType(-1), nraUnknown);

  tNameResolutionAnswer answer;
  EXPECT_EQ(answer.DictionaryKey(), "0:");

  tIPv4Address v4;
  v4.setValueFromString("192.0.2.1", 32);
  answer.initialize(v4);
  EXPECT_EQ(answer.AnswerType, nraIPAddress);
  EXPECT_EQ(answer.DictionaryKey(), "1:192.0.2.1");

  tIPv6Address v6;
  v6.setValueFromString("2001:db8:0:0:0:0:0:1", 64);
  answer.initialize(v6);
  EXPECT_EQ(answer.DictionaryKey(), "1:2001:db8::1");  // compressed

  answer.initialize(Name("ab.cde.fg"));
  EXPECT_EQ(answer.DictionaryKey(), "2:ab.cde.fg");
  EXPECT_TRUE(answer.IPAddress.isUndefined());

  answer.initialize(std::string_view("v=spf1 -all"));
  EXPECT_EQ(answer.AnswerType, nraText);
  EXPECT_EQ(answer.DictionaryKey(), "3:v=spf1 -all");
  EXPECT_TRUE(answer.FQDN.FullFQDN.empty());

  answer.initialize();
  EXPECT_EQ(answer.AnswerType, nraUnknown);
  EXPECT_TRUE(answer.TextValue.empty());
  EXPECT_EQ(answer.asString(), "");
}

TEST(SimpleNameResolutionLists, AppendOnlyFromOne) {
  tSimpleIPv4NameResolutionList v4;
  tIPv4Address address;
  address.setValueFromString("10.0.0.1", 32);
  v4.AddIPandFQDN(address, "host.example");
  v4.AddEntry({address, "host.example"});
  EXPECT_EQ(v4.count(), 2);  // duplicates are kept
  EXPECT_EQ(v4.GetEntry(1).FQDN, "host.example");
  EXPECT_EQ(v4.GetEntry(2).IPv4Address, address);
  for (const std::int64_t index : {0, 3, -1}) {
    const auto entry = v4.GetEntry(index);
    EXPECT_EQ(entry.IPv4Address.ValueAsLong, 0U) << index;
    EXPECT_TRUE(entry.FQDN.empty()) << index;
  }
  v4.initialize();
  EXPECT_EQ(v4.count(), 0);

  tSimpleIPv6NameResolutionList v6;
  tIPv6Address six;
  six.setValueFromString("fe80::1", 64);
  v6.AddIPandFQDN(six, "a");
  v6.AddIPandFQDN(six, "b");
  EXPECT_EQ(v6.count(), 2);
  EXPECT_EQ(v6.GetEntry(2).FQDN, "b");
  EXPECT_TRUE(v6.GetEntry(0).IPv6Address.IsUnspecifiedAddress());
  EXPECT_TRUE(v6.GetEntry(3).FQDN.empty());
}

}  // namespace
}  // namespace vvd
