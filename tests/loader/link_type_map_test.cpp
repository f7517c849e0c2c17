// The link types the readers give the link-type fields of PCAP, Sniffer CAP and Sniffer ENC
// headers: the registered value (which a PCAPng interface declares with the same number) for
// every row of the table, and a refused header for the Sniffer network types not read.
#include <gtest/gtest.h>

#include <memory>

#include "base/errors.h"
#include "loader/link_type_rows.h"
#include "loader/loader_factory.h"
#include "support/test_support.h"

namespace vvd {
namespace {

TEST(LinkTypeMap, EveryReaderGivesTheRegisteredLinkType) {
  test::ScopedTimeZone utc("UTC");
  test::TempDir dir;
  const auto& rows = test::LinkTypeRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const test::LinkTypeRow& row = rows[i];
    SCOPED_TRACE(test::LinkTypeRowName(row));
    const auto path = dir.writeFile(test::LinkTypeRowFileName(row, i), test::LinkTypeRowCapture(row));
    const std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(loader->openFile());
    if (!row.written) {
      EXPECT_THROW(loader->readTraceFileheader(), IOError);
      continue;
    }
    loader->readTraceFileheader();
    EXPECT_EQ(loader->LinkType(), *row.written);
    ASSERT_NE(loader->CaptureInterfaces().getInterfaceByIndex(0), nullptr);
    EXPECT_EQ(loader->CaptureInterfaces().getInterfaceByIndex(0)->LinkType, *row.written);
    // A frame check sequence the PCAP header announces is the interface's.
    EXPECT_EQ(loader->CaptureInterfaces().getInterfaceByIndex(0)->FCSLength, row.code == 0x2400'0001 ? 4 : 0);
    loader->readBatchFromDisk();
    ASSERT_EQ(loader->FramesAvailable(), 2);
    EXPECT_EQ(loader->peekRawFrame(1)->LinkType(), *row.written);
  }
}

}  // namespace
}  // namespace vvd
