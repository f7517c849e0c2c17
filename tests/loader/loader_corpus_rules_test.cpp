// The rules of the loaders' corpus tests, fed made-up files: a capture is judged by its own bytes,
// whatever its name, and a list of files read differently on purpose holds files the corpus
// may lack (the tests run on any captures) without letting one it holds go unread.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "loader/loader_corpus_rules.h"
#include "loader/loader_test_checks.h"
#include "loader/pcap_builder.h"
#include "loader/pcapng_builder.h"
#include "loader/sniffer_cap_builder.h"
#include "loader/sniffer_enc_builder.h"
#include "support/test_support.h"

namespace vvd::test {
namespace {

// find() records only names that are on the list, so looking up formats/b.pcap returns nullptr and
// leaves seen() at 1. expectAllSeen() then passes over formats/gone.pcap because nothing exists at
// that path below root.
TEST(LoaderCorpusRules, AListedFileIsRequiredOnlyWhereTheCorpusHoldsIt) {
  TempDir root;
  root.writeFile("formats/a.pcap", "a");
  // ReadDifferentlyFiles keeps pointers to these entries, so the array must outlive both objects
  // built from it.
  const ReadDifferently listed[] = {{"formats/a.pcap", 1, "held and read"}, {"formats/gone.pcap", 1, "not held"}};

  ReadDifferentlyFiles read(root.path(), listed);
  EXPECT_NE(read.find("formats/a.pcap"), nullptr);
  EXPECT_EQ(read.find("formats/b.pcap"), nullptr);
  read.expectAllSeen();  // the file the corpus lacks is no failure
  EXPECT_EQ(read.seen(), 1U);

  // A second object starts with an empty record of lookups, so formats/a.pcap counts as unread
  // again. The macro expects exactly one failure, so one raised for formats/gone.pcap as well
  // would also break this check.
  ReadDifferentlyFiles unread(root.path(), listed);
  EXPECT_NONFATAL_FAILURE(unread.expectAllSeen(), "not read as a file of the list's format: formats/a.pcap");
}

TEST(LoaderCorpusRules, SnifferCapVersionsComeFromTheHeaderNotTheName) {
  const auto head = [](const char* version) {
    CapHeader header;
    header.version = version;
    // Eight bytes hold the four of "XCP\0" and then "002.", which ends just past the major
    // version's digits.
    return SnifferCapBuilder(header).bytes().substr(0, 8);
  };
  struct Case {
    const char* what;
    std::string head;
    // Three outcomes are kept apart: a number for a readable version, -1 for a CAP file whose
    // version cannot be read, and nullopt for bytes that are no CAP file.
    std::optional<int> major;
  };
  // The literal "XCP\0" "00" is split because "\000" in one piece would be a single octal escape,
  // losing both version digits. Its length is passed explicitly since the zero byte would
  // otherwise end the string.
  const Case cases[] = {
      {"version 2.1", head("002.001"), 2},
      {"version 1.1", head("001.100"), 1},
      {"version 3", head("003.000"), 3},
      {"no digit where the major version stands", head("00x.001"), -1},
      {"cut inside the version", std::string("XCP\0" "00", 6), -1},
      {"a PCAP file", std::string("\xd4\xc3\xb2\xa1\x02\x00\x04\x00", 8), std::nullopt},
      {"an empty file", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SnifferCapMajorVersion(c.head), c.major) << c.what;
}

TEST(LoaderCorpusRules, AnEncStartDateIsValidWhereItIsARealMoment) {
  const auto head = [](std::uint16_t date, std::uint16_t time) {
    EncVersion version;
    version.dosDate = date;
    version.dosTime = time;
    return SnifferEncBuilder(version).bytes();
  };
  // A DOS date packs years since 1980 above bit 9, the month above bit 5 and the day below: 37 <<
  // 9 | 3 << 5 | 30 is 19070.
  constexpr std::uint16_t kMarch30 = (2017 - 1980) << 9 | 3 << 5 | 30;
  struct Case {
    const char* what;
    std::string head;
    // False means an ENC header whose start is no real moment; nullopt means there is no date to
    // judge, as in a cut header or another format.
    std::optional<bool> valid;
  };
  // DOS times count seconds in steps of two, so a field of 29 is 58 seconds and 30 is the
  // impossible 60. Hour 24, minute 60 and month 13 all fit their bit fields, so only a range check
  // can refuse them, and February 29 needs the leap-year rule.
  const Case cases[] = {
      {"2017-03-30 00:00:00", head(kMarch30, 0), true},
      {"2016-02-29 23:59:58", head((2016 - 1980) << 9 | 2 << 5 | 29, 23 << 11 | 59 << 5 | 29), true},
      {"a date of 0", head(0, 0), false},
      {"2017-02-29", head((2017 - 1980) << 9 | 2 << 5 | 29, 0), false},
      {"month 13", head((2017 - 1980) << 9 | 13 << 5 | 1, 0), false},
      {"hour 24", head(kMarch30, 24 << 11), false},
      {"minute 60", head(kMarch30, 60 << 5), false},
      {"second 60", head(kMarch30, 30), false},
      {"cut before the date", head(kMarch30, 0).substr(0, 29), std::nullopt},
      {"a Sniffer CAP file", std::string("XCP\0" "002.001", 12), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(EncStartIsValid(c.head), c.valid) << c.what;
}

TEST(LoaderCorpusRules, APcapFileIsJudgedByACopyOnlyWhereTsharkReadsNotItsRecordsBytes) {
  const auto header = [](std::uint32_t linkField, PcapVariant variant = PcapVariant::Standard) {
    return *ReadPcapHeader(PcapBuilder(variant, linkField).bytes());
  };
  const char* unknown285 = "rc 2\ntshark: ... (pcap: network type 285 unknown or unsupported)\n";
  // 805306500 is 0x30000084, the whole link field with its upper bits, not the 132 in its low
  // part. The rule has to recognise the number in that form too.
  const char* unknownWhole = "rc 2\ntshark: ... (pcap: network type 805306500 unknown or unsupported)\n";
  struct Case {
    const char* what;
    PcapHeaderFields header;
    const char* messages;
    std::size_t frames;
    bool byCopy;
  };
  // SunATM (123) goes by copy whatever the messages and frame count say. Any other link type needs
  // both a message naming its own number and no frames read, and each of the last cases breaks one
  // of these conditions.
  const Case cases[] = {
      {"SunATM", header(123), "", 3, true},
      {"SunATM, big-endian", header(123, PcapVariant::StandardSwapped), "", 0, true},
      {"a link type tshark says it does not read", header(285), unknown285, 0, true},
      {"flags above the link type, named whole", header(0x3000'0084u), unknownWhole, 0, true},
      // Faults the rule must refuse: every other file is judged by tshark's frames of it.
      {"Ethernet", header(1), "", 5, false},
      {"Ethernet of which tshark read nothing for another reason", header(1), "rc 2\n(pcap: cut short)\n", 0, false},
      {"another link type named", header(284), unknown285, 0, false},
      {"frames read all the same", header(285), unknown285, 2, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TsharkReadsNotTheRecordsBytes(c.header, c.messages, c.frames), c.byCopy) << c.what;
}

TEST(LoaderCorpusRules, ThePlainCopyChangesOnlyTheLinkTypeField) {
  for (const PcapVariant variant : {PcapVariant::Standard, PcapVariant::StandardSwapped, PcapVariant::Modified,
                                    PcapVariant::NanosecondSwapped}) {
    // The low part 0x7B is link type 123, and the bits above it show that linkType() drops them.
    // The variants cover both byte orders and both record header sizes, 16 and 24 bytes.
    PcapBuilder builder(variant, 0x3000'007Bu);
    builder.add(1'600'000'000, 5'000, PcapBuilder::Frame(60, 1));
    const std::string bytes = builder.bytes();
    const auto header = ReadPcapHeader(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->linkType(), 123);
    EXPECT_EQ(header->recordHeader, builder.recordHeaderSize());
    const std::string copy = PlainLinkTypeCopy(bytes, *header);
    EXPECT_EQ(ReadPcapHeader(copy)->linkField, kPlainLinkType);
    // The link field fills bytes 20 to 23 of the 24-byte header, so everything before and after it
    // must be unchanged.
    EXPECT_EQ(copy.substr(0, 20), bytes.substr(0, 20));
    EXPECT_EQ(copy.substr(24), bytes.substr(24));
  }
  // These 24 bytes are long enough for a PCAP header, so the pcapng block type at the front must
  // cause the refusal. The next check has a good magic but is one byte short.
  EXPECT_FALSE(ReadPcapHeader(std::string("\x0a\x0d\x0d\x0a", 4) + std::string(20, '\0')));
  EXPECT_FALSE(ReadPcapHeader(PcapBuilder().bytes().substr(0, 23)));
}

TEST(LoaderCorpusRules, ALargeOriginalLengthAgreesOnlyAsTheRecordsField) {
  // The arguments are our length, tshark's length and the record's two length fields in stored
  // order. Ours must equal one of those fields while tshark shows its largest value.
  EXPECT_TRUE(LargeWireLengthAgrees(4'093'509'168u, kTsharkLargestWire, 48, 4'093'509'168u));
  EXPECT_TRUE(LargeWireLengthAgrees(2'147'483'648u, kTsharkLargestWire, 2'147'483'648u, 61)) << "the old field order";
  EXPECT_TRUE(LargeWireLengthAgrees(kTsharkLargestWire, kTsharkLargestWire, 60, kTsharkLargestWire));
  // Faults the rule must refuse.
  EXPECT_FALSE(LargeWireLengthAgrees(4'093'509'167u, kTsharkLargestWire, 48, 4'093'509'168u)) << "misread";
  // Matching the record's field is not enough: 1,000 is below tshark's largest value, so tshark
  // had no reason to show that instead.
  EXPECT_FALSE(LargeWireLengthAgrees(1'000, kTsharkLargestWire, 60, 1'000)) << "a small length tshark shows otherwise";
  EXPECT_FALSE(LargeWireLengthAgrees(4'093'509'168u, 60, 60, 4'093'509'168u)) << "tshark shows another length";
}

TEST(LoaderCorpusRules, ARefusedVersionAgreesOnlyWhereTsharkRefusedItsOwnNumber) {
  const auto header = [](std::uint16_t major) { return *ReadPcapHeader(PcapBuilder(PcapVariant::Standard, 1, major, 4).bytes()); };
  const char* major1 = "rc 2\ntshark: ... (pcap: major version 1 unsupported)\n";
  EXPECT_TRUE(TsharkRefusedTheVersion(header(1), major1, 0));
  // The phrase with the version number is enough; no "rc 2" line is needed.
  EXPECT_TRUE(TsharkRefusedTheVersion(header(0), "(pcap: major version 0 unsupported)", 0));
  // Faults the rule must refuse.
  EXPECT_FALSE(TsharkRefusedTheVersion(header(2), "(pcap: major version 2 unsupported)", 0)) << "a version we read";
  EXPECT_FALSE(TsharkRefusedTheVersion(header(0), major1, 0)) << "another version named";
  EXPECT_FALSE(TsharkRefusedTheVersion(header(1), major1, 3)) << "frames read";
  EXPECT_FALSE(TsharkRefusedTheVersion(header(1), "rc 2\n(pcap: cut short)", 0)) << "refused for another reason";
}

TEST(LoaderCorpusRules, SectionsOfAnotherVersionAreFoundByTheWalk) {
  const auto section = [](std::uint16_t major, bool big, int packets) {
    PcapngBuilder builder(big);
    builder.section({}, major);
    builder.interface(1);
    for (int i = 0; i < packets; ++i) builder.enhanced(0, 0, PcapBuilder::Frame(40, static_cast<unsigned>(i)));
    return builder.bytes();
  };
  // The last section is big-endian after little-endian ones, so the walk must take the byte order
  // anew from each section header.
  const std::string first = section(1, false, 2), other = section(2, false, 1), last = section(1, true, 3);
  const std::string file = first + other + last;
  const std::vector<ByteRange> found = SectionsOfOtherVersions(file);
  ASSERT_EQ(found.size(), 1U);
  // Ranges are half-open: the end is the offset of the next section's first byte.
  EXPECT_EQ(found[0], (ByteRange{first.size(), first.size() + other.size()}));
  EXPECT_EQ(WithoutRanges(file, found), first + last);
  EXPECT_TRUE(SectionsOfOtherVersions(first + last).empty());
  // With no section after it, the range has to close at the end of the file.
  const std::string atEnd = first + section(2, true, 1);
  EXPECT_EQ(SectionsOfOtherVersions(atEnd), (std::vector<ByteRange>{{first.size(), atEnd.size()}}));
}

}  // namespace
}  // namespace vvd::test
