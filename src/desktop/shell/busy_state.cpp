#include "desktop/shell/busy_state.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace vvd::desktop {
namespace {

std::vector<BusyScope*>& RunningScopes() {
  static std::vector<BusyScope*> scopes;
  return scopes;
}

std::vector<std::function<void()>>& IdleWaiters() {
  static std::vector<std::function<void()>> waiters;
  return waiters;
}

std::function<bool()>& StopSource() {
  static std::function<bool()> source;
  return source;
}

std::vector<std::function<void(bool)>>& BusyChangedListeners() {
  static std::vector<std::function<void(bool)>> listeners;
  return listeners;
}

void TellBusyChanged(bool busy) {
  for (const auto& listener : BusyChangedListeners()) listener(busy);
}

}  // namespace

BusyScope::BusyScope(std::function<void()> requestAbort) : requestAbort_(std::move(requestAbort)) {
  RunningScopes().push_back(this);
  if (RunningScopes().size() == 1) TellBusyChanged(true);
}

BusyScope::~BusyScope() {
  auto& scopes = RunningScopes();
  scopes.erase(std::remove(scopes.begin(), scopes.end(), this), scopes.end());
  if (!scopes.empty()) return;
  // A listener must not throw out of a destructor: what shows the busy state only sets controls.
  try {
    TellBusyChanged(false);
  } catch (...) {
  }
  if (IdleWaiters().empty()) return;
  // The waiters run from the event loop, after the work that owned this scope has returned.
  auto waiters = std::move(IdleWaiters());
  IdleWaiters().clear();
  for (auto& waiter : waiters) QTimer::singleShot(0, QCoreApplication::instance(), std::move(waiter));
}

bool BusyScope::IsBusy() { return !RunningScopes().empty(); }

void BusyScope::RequestAbort() {
  // Copied: an abort handler may end its own scope's work, never the scope itself, but stay safe.
  const std::vector<BusyScope*> scopes = RunningScopes();
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    if ((*it)->requestAbort_) (*it)->requestAbort_();
  }
}

void BusyScope::WhenIdle(std::function<void()> then) {
  if (!IsBusy()) {
    then();
    return;
  }
  IdleWaiters().push_back(std::move(then));
}

void BusyScope::addBusyChangedListener(std::function<void(bool busy)> changed) {
  BusyChangedListeners().push_back(std::move(changed));
}

void BusyScope::setStopSource(std::function<bool()> stopAsked) { StopSource() = std::move(stopAsked); }

void BusyScope::PollStopSource() {
  if (StopSource() && StopSource()()) RequestAbort();
}

}  // namespace vvd::desktop
