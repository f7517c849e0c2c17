#include "desktop/shell/busy_controls.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "desktop/shell/busy_state.h"

namespace vvd::desktop {
namespace {

// Watches one control: a child of it, so that it goes with the control. The control's own
// setting (what its rules said last) is kept where Qt keeps it, apart from what is shown:
//  - a widget's rule is its "force disabled" attribute, which setEnabled sets and which a
//    disabled parent leaves alone; while busy the widget is disabled and that attribute is set
//    back to the rule's word, so a rule that disables it meanwhile is recorded without a change
//    to announce, and one that enables it is undone at once (its change event);
//  - an action's rule is its explicit enabled state, which Qt keeps while the action's group is
//    disabled and gives back when the group is enabled again: every action gets a group of its
//    own, disabled while busy.
class BusyWatch : public QObject {
public:
  explicit BusyWatch(QWidget& widget) : QObject(&widget), widget_(&widget) { widget.installEventFilter(this); }
  explicit BusyWatch(QAction& action) : QObject(&action), group_(new QActionGroup(this)) {
    group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    group_->addAction(&action);
  }

  void Show(bool busy) {
    if (busy == busyShown_) return;
    busyShown_ = busy;
    if (group_ != nullptr) {
      group_->setEnabled(!busy);
    } else if (busy) {
      DisableKeepingRule();
    } else {
      widget_->setEnabled(!widget_->testAttribute(Qt::WA_ForceDisabled));
    }
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::EnabledChange && busyShown_ && !setting_ &&
        widget_->isEnabled())
      DisableKeepingRule();
    return QObject::eventFilter(watched, event);
  }

private:
  void DisableKeepingRule() {
    const bool rule = !widget_->testAttribute(Qt::WA_ForceDisabled);
    setting_ = true;
    widget_->setEnabled(false);
    widget_->setAttribute(Qt::WA_ForceDisabled, !rule);
    setting_ = false;
  }

  QWidget* widget_ = nullptr;
  QActionGroup* group_ = nullptr;
  bool busyShown_ = false;
  bool setting_ = false;
};

std::vector<QPointer<BusyWatch>>& Watches() {
  static std::vector<QPointer<BusyWatch>> watches;
  return watches;
}

void ShowBusy(bool busy) {
  auto& watches = Watches();
  watches.erase(std::remove(watches.begin(), watches.end(), nullptr), watches.end());
  // Copied: a control's own handlers of its change may register another.
  const std::vector<QPointer<BusyWatch>> current = watches;
  for (const QPointer<BusyWatch>& watch : current)
    if (watch != nullptr) watch->Show(busy);
}

template <class Control>
void Register(Control& control) {
  for (QObject* child : control.children())
    if (dynamic_cast<BusyWatch*>(child) != nullptr) return;
  static const bool listening = [] {
    BusyScope::addBusyChangedListener(ShowBusy);
    return true;
  }();
  (void)listening;
  auto* watch = new BusyWatch(control);
  Watches().emplace_back(watch);
  watch->Show(BusyScope::IsBusy());
}

}  // namespace

void DisableWhileBusy(QWidget& control) { Register(control); }
void DisableWhileBusy(QAction& control) { Register(control); }

}  // namespace vvd::desktop
