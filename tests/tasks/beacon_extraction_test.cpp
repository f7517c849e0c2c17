// The filters of a beacon import drive the extraction: over the beacon capture itself they keep
// exactly the frames that carry TCP, UDP or ICMP over IP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/beacon_capture.h"
#include "filters/beacon_file.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/loader_factory.h"
#include "loader/loader_test_helpers.h"
#include "support/test_support.h"
#include "tasks/task_processor_extract.h"

namespace vvd {
namespace {

TEST(BeaconExtraction, BeaconFiltersKeepTheFramesOfTheirFlows) {
  // Declared first and so destroyed last, after the task and the loader that work on files inside
  // it.
  const test::TempDir dir;
  const std::vector<test::BeaconFrame> frames = test::BeaconFrames();
  const std::string capture = dir.writeFile("beacon.pcapng", test::BeaconPcapng(frames)).string();

  tBeaconFile beacon(capture);
  beacon.setIgnoreSYN(false);
  beacon.setIgnoreICMP(false);
  beacon.DetermineFilterList();
  // Fatal on purpose: with another number of filters, the frame comparison at the end would judge
  // a different selection.
  ASSERT_EQ(beacon.FilterList().count(), 5);

  tTracefileList list;
  list.addFile(test::ListEntry(capture));
  // The parameters take plain pointers, so the filters need a named object that, like the list,
  // outlives the task's run.
  tFilterSet filters = beacon.FilterList();
  tExtractionParameters params;
  params.TraceFileList = &list;
  params.FilterList = &filters;
  params.ExtractionMode = xmSingleFile;
  params.OutputSchema = (dir / "out.pcapng").string();
  tTaskProcessorExtract task(nullptr, params);
  ASSERT_EQ(task.execute(), ecSuccess);

  // The expectation comes from the flag each built frame carries, not from the filters, and stays
  // in capture order.
  std::vector<std::string> expected;
  for (const test::BeaconFrame& frame : frames)
    if (frame.tcpUdpOrIcmpOverIP) expected.push_back(frame.bytes);
  auto loader = CreateTraceLoader((dir / "out.pcapng").string(), 0, cfUnknown);
  ASSERT_TRUE(loader);
  std::vector<std::string> written;
  for (const auto& frame : test::ReadAllFrames(*loader).frames) written.push_back(frame.bytes);
  // Comparing whole vectors makes a missing, extra, reordered or altered frame fail; only bytes
  // are compared, not timestamps.
  EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace vvd
