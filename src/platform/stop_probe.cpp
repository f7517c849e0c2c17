#include "platform/stop_probe.h"

#include <signal.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <utility>

namespace vvd::platform {

namespace detail {
std::atomic<bool> gStopProbeArmed{false};
}  // namespace detail

namespace {

constexpr std::size_t kKinds = 4;
constexpr std::array<std::string_view, kKinds> kKindNames = {"frames", "outputs", "bytes", "database-bytes"};

std::size_t IndexOf(tProbeWork Kind) noexcept { return static_cast<std::size_t>(Kind); }

std::array<std::atomic<std::uint64_t>, kKinds> gDone{};
// The work done when the signal was raised.
std::array<std::atomic<std::uint64_t>, kKinds> gAtStop{};
// Set once when armed, before any work is counted.
std::atomic<std::size_t> gTriggerKind{0};
std::atomic<std::uint64_t> gTriggerCount{0};
// The stop request: the signal gSignal, or with 0 (":close") the program's close action.
std::atomic<int> gSignal{SIGTERM};
std::atomic<bool> gStopped{false};

std::function<void()>& CloseAction() {
  static std::function<void()> action;
  return action;
}

}  // namespace

bool ArmStopProbe(std::string_view Setting) {
  // The signal's name after the count, SIGTERM without one; ":close" (no signal, 0) asks for the
  // program's close action instead.
  constexpr std::array<std::pair<std::string_view, int>, 3> kSignals = {
      {{":kill", SIGKILL}, {":interrupt", SIGINT}, {":close", 0}}};
  int signal = SIGTERM;
  for (const auto& [suffix, number] : kSignals) {
    if (!Setting.ends_with(suffix)) continue;
    Setting.remove_suffix(suffix.size());
    signal = number;
    break;
  }
  const std::size_t colon = Setting.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view kind = Setting.substr(0, colon);
  const std::string_view count = Setting.substr(colon + 1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), value);
  if (error != std::errc{} || end != count.data() + count.size() || value == 0) return false;
  for (std::size_t i = 0; i < kKinds; ++i) {
    if (kind != kKindNames[i]) continue;
    // A new measure: nothing counted, no stop requested.
    detail::gStopProbeArmed.store(false);
    for (std::size_t k = 0; k < kKinds; ++k) {
      gDone[k].store(0);
      gAtStop[k].store(0);
    }
    gStopped.store(false);
    gTriggerKind.store(i);
    gTriggerCount.store(value);
    gSignal.store(signal);
    detail::gStopProbeArmed.store(true);
    return true;
  }
  return false;
}

bool StopProbeArmed() noexcept { return detail::gStopProbeArmed.load(std::memory_order_relaxed); }

void SetStopProbeCloseAction(std::function<void()> Action) { CloseAction() = std::move(Action); }

std::string ArmStopProbeFromEnvironment() {
  constexpr const char* kVariable = "VVD_TEST_STOP_PROBE";
  const char* setting = std::getenv(kVariable);
  if (setting == nullptr || ArmStopProbe(setting)) return {};
  return std::string(kVariable) + " \"" + setting + "\" not understood";
}

void detail::CountArmedWork(tProbeWork Kind, std::uint64_t Amount) noexcept {
  const std::size_t kind = IndexOf(Kind);
  const std::uint64_t done = gDone[kind].fetch_add(Amount) + Amount;
  if (kind != gTriggerKind || done < gTriggerCount || gStopped.exchange(true)) return;
  // The work that reached the count was done before the request; what follows is after it.
  for (std::size_t i = 0; i < kKinds; ++i) gAtStop[i].store(gDone[i].load());
  if (gSignal.load() == 0) {
    if (CloseAction()) CloseAction()();
    return;
  }
  // On this thread, now: the handler runs before raise returns.
  ::raise(gSignal.load());
}

std::string StopProbeReport() {
  if (!gStopped.load()) return "Stop probe: no stop was requested";
  std::string text = "Stop probe: after the stop request:";
  for (std::size_t i = 0; i < kKinds; ++i)
    text += (i == 0 ? " " : ", ") + std::to_string(gDone[i].load() - gAtStop[i].load()) + " " +
            std::string(kKindNames[i]);
  return text;
}

}  // namespace vvd::platform
