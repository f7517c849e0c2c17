// The rules of the loaders' corpus tests, fed made-up files: a capture is judged by its own bytes,
// whatever its name, and a list of files read differently on purpose holds files the corpus
// may lack (the tests run on any captures) without letting one it holds go unread.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "loader/loader_corpus_rules.h"
#include "loader/loader_test_checks.h"
#include "loader/sniffer_cap_builder.h"
#include "loader/sniffer_enc_builder.h"
#include "support/test_support.h"

namespace vvd::test {
namespace {

TEST(LoaderCorpusRules, AListedFileIsRequiredOnlyWhereTheCorpusHoldsIt) {
  TempDir root;
  root.writeFile("formats/a.pcap", "a");
  const ReadDifferently listed[] = {{"formats/a.pcap", 1, "held and read"}, {"formats/gone.pcap", 1, "not held"}};

  ReadDifferentlyFiles read(root.path(), listed);
  EXPECT_NE(read.find("formats/a.pcap"), nullptr);
  EXPECT_EQ(read.find("formats/b.pcap"), nullptr);
  read.expectAllSeen();  // the file the corpus lacks is no failure
  EXPECT_EQ(read.seen(), 1U);

  ReadDifferentlyFiles unread(root.path(), listed);
  EXPECT_NONFATAL_FAILURE(unread.expectAllSeen(), "not read as a file of the list's format: formats/a.pcap");
}

TEST(LoaderCorpusRules, SnifferCapVersionsComeFromTheHeaderNotTheName) {
  const auto head = [](const char* version) {
    CapHeader header;
    header.version = version;
    return SnifferCapBuilder(header).bytes().substr(0, 8);
  };
  struct Case {
    const char* what;
    std::string head;
    std::optional<int> major;
  };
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
  constexpr std::uint16_t kMarch30 = (2017 - 1980) << 9 | 3 << 5 | 30;
  struct Case {
    const char* what;
    std::string head;
    std::optional<bool> valid;
  };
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

}  // namespace
}  // namespace vvd::test
