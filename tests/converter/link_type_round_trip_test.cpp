// Every link type our readers give a capture is written so that an independent reader reads the
// converted file with the encapsulation it reads the original with (capinfos, both sides in one
// run each): nothing becomes an unknown or another encapsulation on the way to PCAPng.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "loader/link_type_rows.h"
#include "support/peer_readers.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

// Rows the other reader reads differently on purpose, with the reason.
const std::map<std::string, const char*> kReadDifferently = {
    {"AIX PCAP 7 (AIX 802.3: read as raw IP)",
     "AIX numbers interface types its own way; the other reader keeps 7 as ARCNET, we read it as raw IP"},
};

TEST(LinkTypeRoundTrip, AnIndependentReaderReadsEveryWrittenLinkTypeAsTheInput) {
  if (!test::HaveCapinfos()) GTEST_SKIP() << "capinfos not installed";
  test::ScopedTimeZone utc("UTC");
  test::TempDir dir;
  const auto& rows = test::LinkTypeRows();
  std::vector<fs::path> inputs, outputs;
  std::vector<const test::LinkTypeRow*> converted;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].written) continue;
    const fs::path input = dir.writeFile(test::LinkTypeRowFileName(rows[i], i), test::LinkTypeRowCapture(rows[i]));
    const fs::path output = dir / (input.filename().string() + ".pcapng");
    std::string text;
    console::tConsole console(text);
    tConverter converter(console);
    ASSERT_TRUE(converter.ConvertTracefile(input.string(), output.string())) << test::LinkTypeRowName(rows[i]) << text;
    inputs.push_back(input);
    outputs.push_back(output);
    converted.push_back(&rows[i]);
  }
  const test::PeerEncapsulations before = test::CapinfosEncapsulations(inputs);
  const test::PeerEncapsulations after = test::CapinfosEncapsulations(outputs);
  EXPECT_EQ(after.errors, "");
  for (std::size_t i = 0; i < converted.size(); ++i) {
    const std::string name = test::LinkTypeRowName(*converted[i]);
    SCOPED_TRACE(name);
    const auto original = before.byFile.find(inputs[i].string());
    const auto written = after.byFile.find(outputs[i].string());
    ASSERT_NE(original, before.byFile.end()) << before.errors;
    ASSERT_NE(written, after.byFile.end());
    EXPECT_NE(written->second, "unknown");
    if (kReadDifferently.contains(name)) {
      EXPECT_NE(written->second, original->second) << "read alike now: " << kReadDifferently.at(name);
      continue;
    }
    EXPECT_EQ(written->second, original->second);
  }
}

}  // namespace
}  // namespace vvd
