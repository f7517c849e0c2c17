// The stop probe that tests of whole programs arm: what it takes as a setting, the signal it
// raises (or the close it asks for) where the work reaches its count, and the work it counts
// after it. The probe is the process's: one test walks it from unarmed to stopped, the next
// arms it anew for a close.
#include "platform/stop_probe.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <thread>

#include "platform/interrupt_signals.h"

namespace vvd::platform {
namespace {

TEST(StopProbe, RaisesSIGTERMWhereTheWorkReachesItsCountAndCountsWhatFollows) {
  // Unarmed, nothing is counted.
  CountWork(tProbeWork::Frames, 1'000'000);
  EXPECT_FALSE(StopProbeArmed());
  EXPECT_EQ(StopProbeReport(), "Stop probe: no stop was requested");

  for (const char* refused : {"", "frames", "frames:", "frames:0", "frames:-1", "frames:1x", "pages:3", ":3",
                              "frames:3:term", "kill", "close", "frames:3:kill:interrupt", "frames:3:interrupt:kill",
                              "frames:3:close:kill", "frames:3:kill:close"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(ArmStopProbe(refused));
    EXPECT_FALSE(StopProbeArmed());
  }
  EXPECT_TRUE(ArmStopProbe("bytes:2:kill"));
  EXPECT_TRUE(ArmStopProbe("outputs:1:interrupt"));
  EXPECT_TRUE(ArmStopProbe("outputs:4:close"));
  // Armed again: the last setting holds.
  ASSERT_TRUE(ArmStopProbe("frames:2000"));
  ASSERT_TRUE(StopProbeArmed());

  const tInterruptSignals signals;
  // Counted from two threads at once, as a reader thread and the task's may.
  std::thread other([] {
    for (int i = 0; i < 500; ++i) CountWork(tProbeWork::Frames);
  });
  for (int i = 0; i < 500; ++i) CountWork(tProbeWork::Frames);
  other.join();
  CountWork(tProbeWork::Frames, 999);
  CountWork(tProbeWork::Outputs);
  EXPECT_FALSE(tInterruptSignals::Flag().load());
  EXPECT_EQ(StopProbeReport(), "Stop probe: no stop was requested");

  CountWork(tProbeWork::Frames);
  EXPECT_TRUE(tInterruptSignals::Flag().load());
  EXPECT_EQ(tInterruptSignals::Signal(), SIGTERM);
  EXPECT_EQ(StopProbeReport(), "Stop probe: after the stop request: 0 frames, 0 outputs, 0 bytes, 0 database-bytes");

  CountWork(tProbeWork::Frames, 7);
  CountWork(tProbeWork::Outputs, 2);
  CountWork(tProbeWork::Bytes, 4'096);
  EXPECT_EQ(StopProbeReport(), "Stop probe: after the stop request: 7 frames, 2 outputs, 4096 bytes, 0 database-bytes");
}

// ":close" raises no signal (none is caught here: one would end the test program): the action
// the program gave is called once, where the work reaches the count, and what follows is counted
// from there. Arming anew starts a new measure.
TEST(StopProbe, WithCloseCallsTheProgramsActionInsteadOfASignal) {
  int closes = 0;
  std::string reportAtClose;
  SetStopProbeCloseAction([&] {
    ++closes;
    reportAtClose = StopProbeReport();
  });
  ASSERT_TRUE(ArmStopProbe("outputs:2:close"));
  EXPECT_EQ(StopProbeReport(), "Stop probe: no stop was requested");
  CountWork(tProbeWork::Frames, 5'000);
  CountWork(tProbeWork::Outputs);
  EXPECT_EQ(closes, 0);
  CountWork(tProbeWork::Outputs);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(reportAtClose, "Stop probe: after the stop request: 0 frames, 0 outputs, 0 bytes, 0 database-bytes");
  CountWork(tProbeWork::Outputs, 3);
  CountWork(tProbeWork::Frames, 1'024);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(StopProbeReport(), "Stop probe: after the stop request: 1024 frames, 3 outputs, 0 bytes, 0 database-bytes");
  SetStopProbeCloseAction({});
}

}  // namespace
}  // namespace vvd::platform
