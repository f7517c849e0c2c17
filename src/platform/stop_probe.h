#pragma once
// The stop probe: how much work a program does after it was asked to stop, measured in work
// (frames taken, outputs completed, bytes copied), not in time, so that a test of the whole
// path from the interrupt to the program's exit gives the same answer on any machine.
//
// Unarmed (always, outside such tests) counting costs one relaxed load. A test arms it through
// the environment of the program it starts (corvane reads VVD_TEST_STOP_PROBE at start, see
// CONTRIBUTING.md): when the work of one kind reaches a count, the probe raises SIGTERM (or the
// signal the setting names, or asks the program to close) at that point of the work, and from then on counts
// what is still done; the program says StopProbeReport before it ends.
//
// Where the work is counted: frames where the task processors poll for a stop, once a frame
// (tTaskProcessor::Poll, the merge's frame loop), and as sondrel's scan reads them; outputs where a task's output takes its name
// (platform::TemporarySibling::PutInPlace, the extraction's files as each is completed); bytes
// where they are copied between files (CopyRange: the separation's sections, the rewrite of a
// file's head); database bytes as a database is saved (CopyDatabase), apart from the bytes, so
// that a count of bytes reaches the copy a test aims at whatever databases a run saves first.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vvd::platform {

enum class tProbeWork : std::uint8_t { Frames, Outputs, Bytes, DatabaseBytes };

// Arms the probe from "<kind>:<count>" (kind "frames", "outputs", "bytes" or "database-bytes", count from 1):
// SIGTERM is raised when the work of that kind done since the start reaches count; with
// ":interrupt" after it SIGINT instead (Ctrl-C), and with ":kill" SIGKILL, which ends the
// program there as a crash or a power loss would (what it leaves is what such an end leaves);
// with ":close" no signal: the probe calls the close action the program gave (corvane asks its
// main window to close, as its close button does: the request waits in the window's event queue
// until the work lets the window handle it). Arming starts a new measure: the work counts from
// 0. False, and nothing armed, for any other text.
bool ArmStopProbe(std::string_view Setting);
bool StopProbeArmed() noexcept;
// What ":close" does (from the thread that counted the work that reached the count); nothing
// until a program gives it.
void SetStopProbeCloseAction(std::function<void()> Action);

// Arms the probe from the environment variable VVD_TEST_STOP_PROBE when it is set (what every
// program does at start); the text its program writes on standard error when the variable holds
// a setting ArmStopProbe refuses ("VVD_TEST_STOP_PROBE "x" not understood"), else empty.
std::string ArmStopProbeFromEnvironment();

namespace detail {
extern std::atomic<bool> gStopProbeArmed;
void CountArmedWork(tProbeWork Kind, std::uint64_t Amount) noexcept;
}  // namespace detail

// Counts Amount of work of Kind (from any thread).
inline void CountWork(tProbeWork Kind, std::uint64_t Amount = 1) noexcept {
  if (detail::gStopProbeArmed.load(std::memory_order_relaxed)) detail::CountArmedWork(Kind, Amount);
}

// "Stop probe: after the stop request: F frames, O outputs, B bytes" (the work done after the
// probe raised its signal), or "Stop probe: no stop was requested" when the work never reached
// the count.
std::string StopProbeReport();

}  // namespace vvd::platform
