// The stop probe that tests of whole programs arm: what it takes as a setting, the signal it
// raises where the work reaches its count, and the work it counts after it. The probe is the
// process's: one test walks it from unarmed to stopped.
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
                              "frames:3:term", "kill", "frames:3:kill:interrupt", "frames:3:interrupt:kill"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(ArmStopProbe(refused));
    EXPECT_FALSE(StopProbeArmed());
  }
  EXPECT_TRUE(ArmStopProbe("bytes:2:kill"));
  EXPECT_TRUE(ArmStopProbe("outputs:1:interrupt"));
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
  EXPECT_EQ(StopProbeReport(), "Stop probe: after the stop request: 0 frames, 0 outputs, 0 bytes");

  CountWork(tProbeWork::Frames, 7);
  CountWork(tProbeWork::Outputs, 2);
  CountWork(tProbeWork::Bytes, 4'096);
  EXPECT_EQ(StopProbeReport(), "Stop probe: after the stop request: 7 frames, 2 outputs, 4096 bytes");
}

}  // namespace
}  // namespace vvd::platform
