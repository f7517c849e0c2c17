// Controls of refused commands are disabled while the program is busy and show their rules'
// state once it is idle: also a state their rules gave them while busy.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "desktop/shell/busy_controls.h"
#include "desktop/shell/busy_state.h"

namespace vvd::desktop {
namespace {

struct Case {
  bool before;                 // the rules' state as the work begins
  std::optional<bool> during;  // what a rule says while the work runs, if anything
  bool after;                  // what the control shows once idle
};
constexpr Case kCases[] = {
    {true, std::nullopt, true}, {false, std::nullopt, false}, {false, true, true},
    {true, false, false},       {true, true, true},           {false, false, false},
};

TEST(BusyControls, ButtonsAndMenuEntriesAreDisabledWhileBusyAndShowTheirRulesAfter) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "before " << c.before << ", during " << (c.during ? int(*c.during) : -1));
    QWidget window;
    auto* button = new QPushButton("Run", &window);
    QAction action("Preferences");
    button->setEnabled(c.before);
    action.setEnabled(c.before);
    DisableWhileBusy(*button);
    DisableWhileBusy(action);
    DisableWhileBusy(action);  // twice: one watch
    EXPECT_EQ(button->isEnabled(), c.before);
    EXPECT_EQ(action.isEnabled(), c.before);
    {
      const BusyScope busy;
      EXPECT_FALSE(button->isEnabled());
      EXPECT_FALSE(action.isEnabled());
      if (c.during) {
        button->setEnabled(*c.during);
        action.setEnabled(*c.during);
      }
      {
        const BusyScope nested;  // a scan inside a start-up
      }
      EXPECT_FALSE(button->isEnabled()) << "a rule or an inner scope's end enabled it while busy";
      EXPECT_FALSE(action.isEnabled()) << "a rule or an inner scope's end enabled it while busy";
    }
    EXPECT_EQ(button->isEnabled(), c.after);
    EXPECT_EQ(action.isEnabled(), c.after);
  }
}

TEST(BusyControls, AControlMadeWhileBusyAndOneUnderADisabledParentFollowTheirRules) {
  QWidget window;
  auto* panel = new QWidget(&window);
  auto* inside = new QToolButton(panel);
  auto* menu = new QMenu(inside);
  inside->setMenu(menu);
  DisableWhileBusy(*inside);
  std::unique_ptr<QPushButton> late;
  {
    const BusyScope busy;
    late = std::make_unique<QPushButton>("Add", &window);
    DisableWhileBusy(*late);
    EXPECT_FALSE(late->isEnabled());
    panel->setEnabled(false);
    panel->setEnabled(true);
    EXPECT_FALSE(inside->isEnabled()) << "its parent's return enabled it while busy";
    panel->setEnabled(false);
  }
  EXPECT_TRUE(late->isEnabled());
  EXPECT_FALSE(inside->isEnabled()) << "its parent is disabled";
  panel->setEnabled(true);
  EXPECT_TRUE(inside->isEnabled()) << "the busy state left it disabled for good";
}

TEST(BusyControls, ACheckableEntryStaysFreeToUncheck) {
  QAction toggle("Show");
  toggle.setCheckable(true);
  DisableWhileBusy(toggle);
  toggle.trigger();
  EXPECT_TRUE(toggle.isChecked());
  toggle.trigger();
  EXPECT_FALSE(toggle.isChecked()) << "the group that disables it made it exclusive";
}

}  // namespace
}  // namespace vvd::desktop
