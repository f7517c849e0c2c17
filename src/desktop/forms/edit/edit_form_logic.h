#pragma once
// What the edit task's form decides, as plain values: the form's state as a record
// (tEditFormValues, read from its controls), the edit task's parameters built from it, the
// checks of the pseudo MAC and the EtherTypes, and the enabling rules of its pages.
//
//   tEditFormValues values = ...;                       // the form reads its controls
//   if (auto problem = EditSettingsProblem(values)) ... // "&Okay" stays disabled / task not run
//   tEditParameters parameters = BuildEditParameters(values);
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/forms/shared/field_validity.h"
#include "tasks/edit_parameters.h"

namespace vvd::desktop {

// The controls that carry settings: checked states, own enabled flags where a rule or a reading
// looks at them, and texts.
struct tEditFormValues {
  // Page "Packet List".
  bool PacketListActive = false;  // RadioButtonEditPacketListActive
  bool ReorderByAbsoluteTime = false;
  bool FixFrameSizeMeta = false;
  bool FixFrameSizeMetaNonHardSliced = false;
  // Page "Edit Layers".
  bool ReplaceCookedHeader = false;
  bool ReplaceEtherType = false;
  bool EtherTypeEditsEnabled = false;  // EditOriginalEtherType / EditReplacementEtherType
  std::string OriginalEtherType;
  std::string ReplacementEtherType;
  bool PseudoMACEnabled = false;  // EditSLLMACAddress
  std::string PseudoMAC = "00:00:00:00:00:00";
  bool ForceSLLMACReplacement = false;
  bool FixBrokenEtherTypes = false;
  // Page "Remove Layers".
  bool RemoveJuniperHeader = false;
  bool AddJuniperL2Header = false;
  bool AddJuniperL2HeaderEnabled = false;
  bool AddJuniperL2Comment = true;
  bool RemoveGTPUHeader = false;
  bool RemoveGREHeader = false;
  bool RemoveMPLSShims = false;
  bool RemoveCAPWAP = false;
  bool RemoveVLANs = false;
  bool AddSHBComment = true;
  // Page "PCAPng Meta".
  bool ModifyIDBInterfaceName = false;
  std::string IDBInterfaceName;
};

// An EtherType text read as the task reads it: a text holding "x" (either case) becomes "$" and
// the text after its first "x"; the value is the text's leading number read leniently (decimal,
// or hexadecimal after "$"; no digit gives 0). "0x0800" and "2048" give 2048, "800" gives 800.
// valid: the value lies in 0..0xFFFF.
struct tEtherTypeReading {
  std::int64_t value = 0;
  bool valid = true;
};
tEtherTypeReading ReadEtherTypeText(std::string_view text);

// The checks of the typed fields.
tFieldVerdict CheckEtherTypeText(const std::string& text);
tFieldVerdict CheckPseudoMACText(const std::string& text);

// The checked fields of the form (the pseudo MAC and the two EtherTypes, with the names of
// their controls and their enabled flags).
std::vector<tCheckedField> EditCheckedFields(const tEditFormValues& values);
// The first enabled field whose text is invalid.
std::optional<tFieldProblem> EditSettingsProblem(const tEditFormValues& values);

// The edit task's parameters (TracefileListIndex 0):
// - ReorderFrames: "Active" and the reorder box; the frame-size boxes, the cooked-header and
//   EtherType boxes and every layer box as checked, enabled or not;
// - AddPseudoL2HeaderForJuniper: plmNone unless the pseudo-header box is checked and enabled,
//   then plmWithFrameComment or plmSilent by the comment box;
// - the EtherTypes as ReadEtherTypeText gives them while ReplaceEtherType, else 0 (a value out
//   of range in disabled edits, which the task does not use, is 0 too);
// - the pseudo MAC read with the separator ":".
// Throws InvalidArgumentError (FieldProblemMessage, naming the control) when an enabled field
// is invalid: a task with a garbage MAC address or EtherType is not run.
tEditParameters BuildEditParameters(const tEditFormValues& values);

// ---- Enabling rules ----------------------------------------------------------------------------

// Page "Packet List": the group follows "Active", the reorder and frame-size boxes the group, the
// non-hard-sliced box the frame-size box (enabled and checked); the hidden de-duplication
// labels, edits and box follow CheckBoxDeduplicatePackets (enabled and checked).
struct tPacketListEnabling {
  bool Group = false;
  bool ReorderBox = false;
  bool FrameSizeBox = false;
  bool NonHardSlicedBox = false;
  bool Deduplication = false;
};
tPacketListEnabling PacketListEnabling(bool active, bool frameSizeChecked, bool deduplicateEnabled,
                                       bool deduplicateChecked);

// Page "Edit Layers": the EtherType box follows the cooked-header box; the EtherType labels,
// edits and note follow the EtherType box (enabled and checked); the pseudo-MAC label and edit
// follow the cooked-header box.
struct tEditLayersEnabling {
  bool EtherTypeBox = false;
  bool EtherTypeEdits = false;
  bool PseudoMAC = false;
};
tEditLayersEnabling EditLayersEnabling(bool cookedHeaderChecked, bool etherTypeChecked);

// Page "Remove Layers": the pseudo-header box follows the Juniper box; the comment box follows
// the pseudo-header box (enabled and checked).
struct tRemoveLayersEnabling {
  bool PseudoHeaderBox = false;
  bool CommentBox = false;
};
tRemoveLayersEnabling RemoveLayersEnabling(bool juniperChecked, bool pseudoHeaderChecked);

}  // namespace vvd::desktop
