/*
 * Pins the defaults of the anonymization parameter record, its reset, its copy behaviour and its
 * rule for shortening payloads, and then the words its enumerations are written as and read from.
 * One helper builds a record with a sample of fields moved off their defaults and another checks a
 * record against the defaults; the reset test feeds the first into the second, and the copy test
 * starts from the same changed record. The keyword tests share a template that takes the expected
 * word for each ordinal and checks writing and reading. The tests share no state, as each builds
 * its own records.
 */
#include "anonymization/anonymize_parameters.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/anonymize_keywords.h"

namespace vvd {
namespace {

// A record with every kind of field moved away from its default.
tAnonymizeParameters ChangedParameters() {
  tAnonymizeParameters p;
  p.TracefileListIndex = 7;
  // A flag has to be set to the opposite of its default to prove anything: this one starts as
  // true, so only false can show that a reset took place.
  p.OverwriteExistingTarget = false;
  p.PayloadRemovalMode = prmString;
  p.PayloadOverwritePattern = "xyz";
  p.PayloadTruncateAtOffset = 100;
  // Lists start empty, so one entry in each is enough to show whether a reset clears them.
  p.PayloadReplacementStrings.push_back({"secret", "public"});
  p.PCAPngSanitizeNRB = snmAsk;
  p.WiFiReplaceRemainingSSIDsPrefix = "Net ";
  p.WiFiSSIDReplacementStrings.push_back({"home", "away"});
  tMACAddressPair mac;
  mac.initialize("00:11:22:33:44:55=66:77:88:99:AA:BB");
  p.EthernetMACList.push_back(mac);
  p.VLANReplaceByVLANIDList.push_back({10, 20});
  // Entries 0 and 4096 are the two ends of the list. A reset that stops short of either end is
  // caught by the loop over the whole list in ExpectDefaults.
  p.VLANRemoveList[0] = true;
  p.VLANRemoveList[4096] = true;
  p.MPLSMaximumLabelValue = 32;
  tIPv4AddressPair ipv4;
  // The same plain address pair goes into the address list and the subnet list, because these
  // tests only need the lists to be non-empty.
  ipv4.initialize("10.0.0.1=192.168.0.1", false);
  p.IPv4AddressList.push_back(ipv4);
  p.IPv4SubnetList.push_back(ipv4);
  tIPv6AddressPair ipv6;
  ipv6.initialize("2001:db8::1=fd00::1", false);
  p.IPv6AddressList.push_back(ipv6);
  p.IPv6SubnetList.push_back(ipv6);
  p.IPv6RandomizeAddressMode = iprBlackMarker;
  p.ICMPv4RemoveByTypeCode.push_back({3, 1});
  tIPSocketPair socket;
  socket.initialize("10.0.0.1:80=10.0.0.2:8080");
  p.TCPSocketPortList.push_back(socket);
  p.UDPSocketPortList.push_back(socket);
  p.TCPPortList.push_back({80, 8080});
  p.UDPPortList.push_back({53, 5353});
  tFQDNPair name;
  // CopyOwnsItsLists later renames this side in the source record and expects the copy to still
  // hold host.example.com.
  name.Original.setFQDN("host.example.com");
  p.DHCPv4HostnameList.push_back(name);
  p.OutputTargetLocation = ltAbsoluteDirectory;
  p.OutputPath = "/tmp/out/";
  p.OutputTimestamp = tsmLastFrame;
  p.ReplacementDBWipeOnStart = false;
  p.ReplacementDBFilePath = "/var/db/";
  p.AdvReassemblyChainTimeoutMS = 5000;
  return p;
}

// Uses EXPECT throughout, so one run reports each field that differs instead of stopping at the
// first. The two address auto-mode flags have no check here: initialize() keeps them, and the
// reset test calls this helper while both are true. A field added to the record is covered only
// once it has a line here.
void ExpectDefaults(const tAnonymizeParameters& p) {
  EXPECT_EQ(p.TracefileListIndex, 0);
  EXPECT_FALSE(p.KeepOriginalApplicationString);
  EXPECT_TRUE(p.OverwriteExistingTarget);
  EXPECT_TRUE(p.PayloadTruncateUnknownLayers);
  EXPECT_EQ(p.PayloadRemovalMode, prmCut);
  EXPECT_EQ(p.PayloadOverwritePattern, "Payload removed by Corvane!");
  EXPECT_EQ(p.PayloadTruncateAfterLayer, 4);
  EXPECT_EQ(p.PayloadTruncateAtOffset, 54);
  EXPECT_TRUE(p.PayLoadDoReplaceCaseInsensitve);
  EXPECT_TRUE(p.PayloadReplacementStrings.empty());
  EXPECT_EQ(p.PCAPngSanitizeCommentsScope, scsBoth);
  EXPECT_EQ(p.PCAPngSanitizeCommentsMode, scmRemoveAll);
  EXPECT_EQ(p.PCAPngSanitizeIHBInterfaceName, simReplaceGeneric);
  EXPECT_EQ(p.PCAPngSanitizeIHBCaptureFilter, cfmRemoveFilter);
  EXPECT_EQ(p.PCAPngSanitizeNRB, snmRemoveBlock);
  EXPECT_FALSE(p.PCAPngSanitizePacketOptions);
  EXPECT_TRUE(p.WiFiReplaceRemainingSSIDs);
  EXPECT_EQ(p.WiFiReplaceRemainingSSIDsPrefix, "Redacted SSID #");
  EXPECT_TRUE(p.WiFiSSIDReplacementStrings.empty());
  EXPECT_TRUE(p.EthernetRandomizeMACAddress);
  EXPECT_TRUE(p.EthernetMACList.empty());
  EXPECT_EQ(p.EthernetRecalculateFCSMode, rcmKeepBadCRC);
  EXPECT_TRUE(p.VLANReplaceByVLANIDList.empty());
  EXPECT_EQ(p.VLANRemoveMode, vrmNone);
  for (const bool listed : p.VLANRemoveList) EXPECT_FALSE(listed);
  EXPECT_EQ(p.TunnelAYIYASanitizeIdentity, aisZero);
  EXPECT_EQ(p.TunnelAYIYASanitizeSignature, assZero);
  // 0xFFFFF is 1,048,575, the largest value that fits the 20-bit label field of MPLS.
  EXPECT_EQ(p.MPLSMaximumLabelValue, 0xFFFFFu);
  EXPECT_TRUE(p.IPv4AddressList.empty());
  EXPECT_TRUE(p.IPv4SubnetList.empty());
  EXPECT_TRUE(p.IPv4KeepHostPart);
  EXPECT_EQ(p.IPv4PrivateAddressRandomizeMode, parRandomizeToPrivate);
  EXPECT_TRUE(p.IPV4StoreGeneratedSubnetIPsToDB);
  EXPECT_TRUE(p.IPv6AddressList.empty());
  EXPECT_TRUE(p.IPv6SubnetList.empty());
  EXPECT_EQ(p.IPv6RandomizeAddressMode, iprRandomizeAndKeepPrefix);
  EXPECT_TRUE(p.ICMPv4RemoveByTypeCode.empty());
  EXPECT_TRUE(p.ICMPv6RemoveDNSFQDNsFromOptions);
  EXPECT_TRUE(p.TCPSocketPortList.empty());
  EXPECT_TRUE(p.TCPPortList.empty());
  EXPECT_FALSE(p.TCPRandomizePorts);
  EXPECT_TRUE(p.TCPIgnoreSystemPorts);
  EXPECT_TRUE(p.UDPSocketPortList.empty());
  EXPECT_TRUE(p.UDPPortList.empty());
  EXPECT_EQ(p.UDPRecalculateCRC, rcmKeepBadCRC);
  EXPECT_EQ(p.DHCPv4ReplaceHostnameMode, rhnUsePlaceholders);
  EXPECT_TRUE(p.DHCPv4HostnameList.empty());
  EXPECT_TRUE(p.RTPSReplacementBlackMarker);
  EXPECT_EQ(p.OutputTargetLocation, ltSameDirectory);
  EXPECT_EQ(p.OutputPath, "Anonymized/");
  EXPECT_EQ(p.OutputFilename, "<filename>_anon");
  EXPECT_EQ(p.OutputTimestamp, tsmOriginalFile);
  EXPECT_FALSE(p.ReplacementDBUseDiskFile);
  EXPECT_FALSE(p.ReplacementDBKeepDiskFile);
  EXPECT_TRUE(p.ReplacementDBWipeOnStart);
  EXPECT_FALSE(p.ReplacementDBForcePath);
  EXPECT_TRUE(p.ReplacementDBFilePath.empty());
  EXPECT_FALSE(p.AdvDoNotReassembleIPFragments);
  EXPECT_EQ(p.AdvReassemblyChainTimeoutMS, 100);
}

// There is no call to initialize() here: a record must hold the defaults as soon as it is
// constructed.
TEST(AnonymizeParameters, NewRecordHoldsTheDefaults) { ExpectDefaults(tAnonymizeParameters{}); }

TEST(AnonymizeParameters, InitializeRestoresDefaultsButKeepsTheAutoModes) {
  tAnonymizeParameters p = ChangedParameters();
  // Set after the changed record is built and before the reset, so that true afterwards can only
  // mean that initialize() left the flags alone.
  p.IPV4AddressAutoMode = true;
  p.IPV6AddressAutoMode = true;
  p.initialize();
  ExpectDefaults(p);
  EXPECT_TRUE(p.IPV4AddressAutoMode);
  EXPECT_TRUE(p.IPV6AddressAutoMode);

  // The flags now differ from each other, which shows that the reset keeps the value of each one
  // and neither turns both on nor copies one to the other.
  p.IPV4AddressAutoMode = false;
  p.initialize();
  EXPECT_FALSE(p.IPV4AddressAutoMode);
  EXPECT_TRUE(p.IPV6AddressAutoMode);
}

TEST(AnonymizeParameters, VLANRemoveListCoversId4096) {
  tAnonymizeParameters p;
  // Indexes start at 0, so id 4096 needs 4097 entries; with 4096 of them the write below would go
  // past the end. The settings text accepts 4096 in its VLANIDList key as well.
  EXPECT_EQ(p.VLANRemoveList.size(), 4097u);
  p.VLANRemoveList[4096] = true;
  EXPECT_TRUE(p.VLANRemoveList[4096]);
}

TEST(AnonymizeParameters, CopyOwnsItsLists) {
  tAnonymizeParameters original = ChangedParameters();
  // The copy has to be taken before the source is touched. The changes below edit elements, clear
  // one list, append to another and write a flag and a text, so storage shared between the two
  // records would show up in the copy.
  const tAnonymizeParameters copy = original;
  original.PayloadReplacementStrings[0].replacement = "changed";
  original.EthernetMACList.clear();
  // The number is written on the source side, while the check below reads the text form on the
  // copy's side.
  original.IPv4AddressList[0].Destination.ValueAsLong = 1;
  // The source now holds two entries, and the copy has to stay at one.
  original.TCPSocketPortList.push_back(original.TCPSocketPortList[0]);
  original.DHCPv4HostnameList[0].Original.setFQDN("other.example.com");
  original.VLANRemoveList[4096] = false;
  original.OutputPath = "elsewhere/";

  EXPECT_EQ(copy.PayloadReplacementStrings[0].replacement, "public");
  EXPECT_EQ(copy.EthernetMACList.size(), 1u);
  EXPECT_EQ(copy.IPv4AddressList[0].Destination.ValueAsString(), "192.168.0.1");
  EXPECT_EQ(copy.TCPSocketPortList.size(), 1u);
  EXPECT_EQ(copy.DHCPv4HostnameList[0].Original.FullFQDN, "host.example.com");
  EXPECT_TRUE(copy.VLANRemoveList[4096]);
  EXPECT_EQ(copy.OutputPath, "/tmp/out/");
}

TEST(AnonymizeParameters, ShortenPayload) {
  struct Case {
    bool truncateUnknown;
    tPayloadRemovalMode mode;
    bool afterLayer;
    bool atOffset;
    bool expected;
  };
  // The rows fit this rule: either truncation switch gives true whatever the removal mode is; with
  // both off, the result is true only when unknown layers are truncated and the mode is prmCut. So
  // {true, prmZero, false, false} gives false, and turning on either switch makes it true.
  const Case cases[] = {
      {true, prmCut, false, false, true},  // the defaults
      {true, prmZero, false, false, false},
      {true, prmString, false, false, false},
      {false, prmCut, false, false, false},
      {true, prmZero, true, false, true},
      {true, prmZero, false, true, true},
      {false, prmUnknown, true, true, true},
      {true, prmUnknown, false, false, false},
  };
  for (const auto& c : cases) {
    tAnonymizeParameters p;
    p.PayloadTruncateUnknownLayers = c.truncateUnknown;
    p.PayloadRemovalMode = c.mode;
    p.PayloadDoTruncateAfterLayer = c.afterLayer;
    p.PayloadDoTruncateAtOffset = c.atOffset;
    // The message repeats the four inputs, because the rows share one source line and a failure
    // could not be traced to its row otherwise.
    EXPECT_EQ(p.ShortenPayload(), c.expected)
        << c.truncateUnknown << " " << static_cast<int>(c.mode) << " " << c.afterLayer << " " << c.atOffset;
  }
}

// ---------------------------------------------------------------------------------------------
// Keywords

std::string MixedCase(std::string_view text) {
  std::string mixed(text);
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    char& c = mixed[i];
    // Positions count from 0: even ones go to upper case and odd ones to lower case, so
    // "RemoveAll" becomes "ReMoVeAlL". Characters other than ASCII letters stay as they are.
    if (i % 2 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (i % 2 == 1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return mixed;
}

// words: the keyword written for each ordinal, "" where none is written. Every written word
// reads back in any letter case; a value without a word leaves the text alone; unknown texts
// give ordinal 0.
template <class E>
void ExpectKeywords(const std::vector<std::string_view>& words) {
  // The loop casts each index to the enumeration, so a table of another length would test values
  // that do not exist or miss some. A failed ASSERT leaves only this helper, and the calling test
  // goes on with the next enumeration.
  ASSERT_EQ(words.size(), kEnumCount<E>);
  for (std::size_t ordinal = 0; ordinal < words.size(); ++ordinal) {
    const E value = static_cast<E>(ordinal);
    const std::string_view word = words[ordinal];
    // None of the word tables contains this text, so the check below can tell an untouched string
    // from one that was cleared or overwritten.
    std::string text = "unchanged";
    EXPECT_EQ(EnumToKeyword(value, text), !word.empty()) << ordinal;
    if (word.empty()) {
      EXPECT_EQ(text, "unchanged") << ordinal;
      continue;
    }
    EXPECT_EQ(text, word);
    EXPECT_EQ(KeywordToEnum<E>(word), value) << word;
    EXPECT_EQ(KeywordToEnum<E>(MixedCase(word)), value) << MixedCase(word);
    std::string lower(word);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    EXPECT_EQ(KeywordToEnum<E>(lower), value) << lower;
    // Callers must pass trimmed text: with one blank in front, even a known word reads as ordinal
    // 0.
    EXPECT_EQ(KeywordToEnum<E>(" " + lower), static_cast<E>(0)) << "blanks are not trimmed";
  }
  // For an enumeration without any word, such as tAYIYAIdentSanitization, the loop above tests
  // only writing, so these two lines are its only checks of reading.
  EXPECT_EQ(KeywordToEnum<E>(""), static_cast<E>(0));
  EXPECT_EQ(KeywordToEnum<E>("unknownword"), static_cast<E>(0));
}

// The position of a word is its ordinal, so inserting or reordering enumerators shifts the pairs
// and fails here. Ordinal 0 has no word in any of the lists, which lets it serve as the result for
// unknown text.
TEST(AnonymizeKeywords, EveryEnumerationRoundTrips) {
  ExpectKeywords<tPayloadRemovalMode>({"", "Cut", "Zero", "String"});
  ExpectKeywords<tSanitizeCommentsScope>({"", "None", "File", "Packet", "Both"});
  ExpectKeywords<tSanitizeCommentsMode>({"", "None", "RemoveAll", "Ask"});
  ExpectKeywords<tSanitizeIHBMode>({"", "None", "GenerateName", "SetToBlank", "Ask"});
  ExpectKeywords<tSanitizeCaptureFilterMode>({"", "None", "RemoveFilter", "KeepAsIs"});
  ExpectKeywords<tSanitizeNRBMode>({"", "None", "ReplaceIPs", "RemoveBlock", "Ask"});
  ExpectKeywords<tVLANRemoveMode>({"", "None", "RemoveAll", "RemoveAllListed", "RemoveAllUnlisted"});
  ExpectKeywords<tPrivateAddressRandomMode>({"", "RandomizeToPrivate", "RandomizeFullRange", "KeepOriginal"});
  ExpectKeywords<tRecalculateCRCMode>({"", "KeepCRC", "KeepBadCRC", "FixZeroCRC", "FixAll"});
  ExpectKeywords<tIPv6RandomizationMode>({"", "None", "RandomizeAndKeepPrefix", "RandomizeBothAndKeepPrefix",
                                          "FullStatelessRandomization", "BlackMarker"});
  ExpectKeywords<tAYIYAIdentSanitization>({"", "", ""});
  ExpectKeywords<tAYIYASignatureSanitization>({"", "", ""});
  ExpectKeywords<tDHCPv4ReplaceHostNameMode>({"", "", "SetToZeroString", "UsePlaceHolders"});
  ExpectKeywords<tLocationType>({"", "SamePath", "SubPath", "AbsolutePath"});
  ExpectKeywords<tFileTimestampMode>({"", "KeepAsIs", "Original", "FirstFrame", "LastFrame", ""});
}

TEST(AnonymizeKeywords, AcceptedAlternativesAreReadButNotWritten) {
  EXPECT_EQ(KeywordToEnum<tIPv6RandomizationMode>("keepasis"), iprNone);
  EXPECT_EQ(KeywordToEnum<tIPv6RandomizationMode>("KeepAsIs"), iprNone);
  // KeywordOf gives the one word used for writing, so a value read from "KeepAsIs" comes out as
  // "None" when it is written again.
  EXPECT_EQ(KeywordOf(iprNone), "None");
  EXPECT_EQ(KeywordToEnum<tSanitizeIHBMode>("replacegeneric"), simReplaceGeneric);
  EXPECT_EQ(KeywordToEnum<tSanitizeIHBMode>("GenerateName"), simReplaceGeneric);
  EXPECT_EQ(KeywordOf(simReplaceGeneric), "GenerateName");
  // Words of one enumeration mean nothing to another.
  EXPECT_EQ(KeywordToEnum<tSanitizeIHBMode>("keepasis"), simUnknown);
  // rhnKeepHostname and tsmSpecificDate exist as enumerators but have no word, so texts like their
  // names are read as unknown.
  EXPECT_EQ(KeywordToEnum<tDHCPv4ReplaceHostNameMode>("keephostname"), rhnUnknown);
  EXPECT_EQ(KeywordToEnum<tFileTimestampMode>("specificdate"), tsmUnknown);
}

TEST(AnonymizeKeywords, TextToBooleanCode) {
  // The result has three states: 1 for true, 2 for false and 0 for neither. It must not be used as
  // a condition, since "false" gives 2, which C++ counts as true. The whole text has to match, so
  // " true" and "truex" both give 0.
  const std::pair<std::string_view, int> cases[] = {
      {"true", 1}, {"TRUE", 1}, {"True", 1}, {"false", 2}, {"FaLsE", 2},
      {"", 0},     {"1", 0},    {"yes", 0},  {" true", 0}, {"truex", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TextToBooleanCode(text), expected) << text;
}

}  // namespace
}  // namespace vvd
