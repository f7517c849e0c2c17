// The anonymisation form's widgets and its state kept in step, by the controls' names, with the
// controls' own enabled and visible flags.
#include "desktop/forms/anonymize/anon_form_sync.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringListModel>
#include <QVBoxLayout>

#include "anonymization/anonymize_parameters_compare.h"

namespace vvd::desktop::anon {
namespace {

// Passing 0 as the search position makes rfind test the start of the name alone, so a prefix found
// further in does not count.
bool StartsWith(const std::string& name, std::string_view prefix) { return name.rfind(prefix, 0) == 0; }

// A widget of the kind each name stands for, all on one page that is disabled and hidden: the
// flags the sync reads must be the controls' own.
QWidget* MakeControl(const std::string& name, QWidget* parent) {
  // The order of the tests matters: "LabeledEdit..." also starts with "Label", so the line edits
  // must be tested before the labels or they would become QLabels.
  QWidget* widget = nullptr;
  // The comparison is case sensitive and the form uses both spellings, as in
  // CheckBoxTCPRandomizePorts and CheckboxVLANActionRemoveTag.
  if (StartsWith(name, "CheckBox") || StartsWith(name, "Checkbox")) widget = new QCheckBox(parent);
  else if (StartsWith(name, "RadioButton")) {
    // Each page's action buttons, and the output location buttons, exclude each other only.
    const auto action = name.find("Action");
    // "RadioButtonEthernetActionReplace" is cut before "Action" and gives the group
    // "RadioButtonEthernet"; a name without "Action", such as RadioButtonFileOutputSameDirectory,
    // goes to "Output".
    const QString group = QString::fromStdString(action == std::string::npos ? "Output" : name.substr(0, action));
    // Qt makes radio buttons exclusive among those with the same parent. The second button of a
    // group must therefore find the holder made for the first, and groups must not share one.
    auto* box = parent->findChild<QWidget*>(group);
    if (box == nullptr) {
      box = new QWidget(parent);
      box->setObjectName(group);
    }
    widget = new QRadioButton(box);
  }
  else if (StartsWith(name, "ComboBox")) {
    auto* combo = new QComboBox(parent);
    // The test selects item 3, so the box needs at least four entries; their texts do not matter.
    combo->addItems({"a", "b", "c", "d"});
    widget = combo;
  } else if (StartsWith(name, "UpDown")) {
    auto* spin = new QSpinBox(parent);
    // A spin box starts with the range 0 to 99 and would clamp the position 300 pushed below.
    spin->setRange(0, 2000000);
    widget = spin;
  } else if (StartsWith(name, "LabeledEdit") || StartsWith(name, "Edit")) widget = new QLineEdit(parent);
  else if (StartsWith(name, "GroupBox")) widget = new QGroupBox(parent);
  else if (StartsWith(name, "Label")) widget = new QLabel(parent);
  else if (StartsWith(name, "Button")) widget = new QPushButton(parent);
  else if (StartsWith(name, "ListBox")) widget = new QListWidget(parent);
  else {
    auto* view = new QListView(parent);
    // The view does not take ownership of its model, so the model gets the view as parent and is
    // deleted with it.
    view->setModel(new QStringListModel({"row"}, view));
    widget = view;
  }
  // The object name is the link between a widget and its entry in the state.
  widget->setObjectName(QString::fromStdString(name));
  return widget;
}

TEST(AnonFormSync, PushAndPullKeepValuesAndOwnFlagsUnderADisabledHiddenPage) {
  AnonFormState state = DesignedAnonFormState();
  QWidget form;
  auto* page = new QWidget(&form);
  for (const auto& [name, control] : state.Controls) MakeControl(name, page);
  // Children of a disabled, hidden page report isEnabled() and isVisible() as false whatever their
  // own setting. A sync that read those would pull false for each control.
  page->setEnabled(false);
  page->hide();
  EXPECT_EQ(ControlsNotInForm(state, form), std::vector<std::string>{});

  // A task with changed values and the rules' flags.
  state.at("RadioButtonEthernetActionReplace").Checked = false;
  // The plain state does not enforce exclusivity, so both buttons of the pair are set by hand.
  state.at("RadioButtonEthernetActionPassthrough").Checked = true;
  state.at("ComboBoxRandominzeIPv6AddressMode").Item = 3;
  state.at("LabeledEditOutputToSubdirectory").Text = "Out/<date>";
  state.at("UpDownAdvReassemblyChainTimeout").Position = 300;
  state.at("CheckboxVLANActionRemoveTag").Checked = true;
  state.at("ComboBoxVLANActionRemoveTag").Item = 1;
  state.VLANRemoveIDs = {"5", "4096"};
  // The rules run before the push so that the widgets receive flags that differ from the designed
  // ones.
  applyRules(state);
  PushStateToWidgets(state, form);

  // Pulling starts from a fresh designed state, so the changed values can reach it only through
  // the widgets.
  AnonFormState pulled = DesignedAnonFormState();
  PullStateFromWidgets(form, pulled);
  for (const auto& [name, control] : state.Controls) {
    const tAnonControlState& back = pulled.at(name);
    EXPECT_EQ(back.Checked, control.Checked) << name;
    EXPECT_EQ(back.Enabled, control.Enabled) << name;
    EXPECT_EQ(back.Visible, control.Visible) << name;
    EXPECT_EQ(back.Item, control.Item) << name;
    EXPECT_EQ(back.Text, control.Text) << name;
    EXPECT_EQ(back.Position, control.Position) << name;
  }
  EXPECT_EQ(pulled.VLANRemoveIDs, state.VLANRemoveIDs);
  // Ethernet is on Passthrough here, so this box's own flag is false, while the IPv6 box below
  // keeps true.
  EXPECT_FALSE(pulled.at("CheckBoxProcessRemainingEthernetAddresses").Enabled);
  EXPECT_TRUE(pulled.at("CheckBoxProcessRemainingIPv6Addresses").Enabled);  // though its page is disabled
  EXPECT_TRUE(SameParameters(readRecord(pulled), readRecord(state)));
}

TEST(AnonFormSync, MissingControlsAndWrongKindsAreNamed) {
  const AnonFormState state = DesignedAnonFormState();
  QWidget form;
  for (const auto& [name, control] : state.Controls) {
    // A control without a widget is reported by its bare name.
    if (name == "CheckBoxTCPRandomizePorts") continue;
    // A widget with the right name but the wrong class is reported as the name, a colon and the
    // class that was expected.
    if (name == "UpDownGeneralPacketSlicingOffset") {
      new QLineEdit(&form);
      // The edit just made is the form's last child and so comes last in the search, even though
      // spin boxes contain line edits of their own.
      form.findChildren<QLineEdit*>().back()->setObjectName(QString::fromStdString(name));
      continue;
    }
    MakeControl(name, &form);
  }
  EXPECT_EQ(ControlsNotInForm(state, form),
            (std::vector<std::string>{"CheckBoxTCPRandomizePorts", "UpDownGeneralPacketSlicingOffset: QSpinBox"}));
}

}  // namespace
}  // namespace vvd::desktop::anon
