#pragma once
// The anonymisation form's state apart from its widgets: per stored control its own checked,
// enabled, visible, item, text and up-down values, plus the list rows, the VLAN removal ids and
// the checked ICMPv4 type rows. The window only syncs its widgets with this state; the record,
// the task file and the enabling rules work on it alone.
//
// Enabled and visible are the controls' own flags, never what a widget reports (a widget
// under a disabled parent or on a page not shown reads as disabled or hidden, which would turn
// a ticked box into a false field of the record).
//
//   AnonFormState state = DesignedAnonFormState();  // the window as designed ...
//   applyRules(state);                              // ... after its enabling rules
//   tAnonymizeParameters record = readRecord(state);
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "anonymization/anonymize_parameters.h"
#include "desktop/forms/anonymize/anon_task_tables.h"
#include "desktop/forms/anonymize/replacement_rows.h"
#include "desktop/forms/shared/output_page.h"

namespace vvd::desktop::anon {

// One control's own values; a control uses the members of its kind only.
struct tAnonControlState {
  bool Checked = false;   // check boxes and radio buttons
  bool Enabled = true;
  bool Visible = true;
  std::int32_t Item = 0;  // drop-down lists
  std::string Text;       // edits
  std::int64_t Position = 0;  // up-downs
  bool HasSelection = false;  // lists: a row selected or focused (edit/remove buttons)
};

struct AnonFormState {
  // Every control of the form that carries a setting or whose enabled flag a rule sets, by
  // its designed name.
  std::map<std::string, tAnonControlState, std::less<>> Controls;

  // The rows of the twelve replacement lists, in list order.
  tAnonListRows Lists;
  // The items of ListBoxVLANActionRemoveVLANIDs, as the list box shows them.
  std::vector<std::string> VLANRemoveIDs;
  // The checked rows of the ICMPv4 type tree in tree order; a checked group row has code -1.
  std::vector<tICMPv4TypeCode> ICMPv4Checked;

  // The control of that name; a name the form does not have is a programming error and throws
  // std::out_of_range naming it.
  tAnonControlState& at(std::string_view name);
  const tAnonControlState& at(std::string_view name) const;
};

// The record every reader starts from: every Boolean false, every number and enumeration zero,
// every text and list empty (tAnonymizeParameters{} holds the engine's defaults instead).
tAnonymizeParameters EmptyAnonymizeRecord();

// The form as designed, before its enabling rules ran: the defaults of every page, every
// control enabled and visible except the hidden packet-options box.
AnonFormState DesignedAnonFormState();

// The enabling rules of every page, the Payload page included, and the blank last rows of the
// payload and SSID lists. Running them twice gives the state of running them once.
void applyRules(AnonFormState& state);

// The record the form stands for: the page readers in their order, then
// EthernetDoOnlyDBBasedReplacement := IPv6DoReplace. TracefileListIndex and
// OverwriteExistingTarget stay empty; the runner sets them.
tAnonymizeParameters readRecord(const AnonFormState& state);

// Sets the controls and lists of every page so that readRecord gives the record back, then runs
// the rules (which setting controls by code does not run otherwise).
void writeRecord(const tAnonymizeParameters& record, AnonFormState& state);

// What a run of the task takes from the form (the runner reads no widget): the record and the
// Output page's settings.
struct tAnonRunSettings {
  tAnonymizeParameters Record;
  tOutputPageRecord Output;
};
tOutputPageRecord outputPage(const AnonFormState& state);
tAnonRunSettings runSettings(const AnonFormState& state);

}  // namespace vvd::desktop::anon
