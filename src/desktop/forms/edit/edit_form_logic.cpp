#include "desktop/forms/edit/edit_form_logic.h"

#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/lenient_number.h"
#include "base/text_checks.h"

namespace vvd::desktop {

namespace {

constexpr std::int64_t kLargestEtherType = 0xFFFF;

}  // namespace

tEtherTypeReading ReadEtherTypeText(std::string_view text) {
  std::string number(text);
  if (number.find_first_of("xX") != std::string::npos) number = "$" + TextAfterToken(number, "x", true);
  tEtherTypeReading reading;
  reading.value = LenientToInt64(number);
  reading.valid = reading.value >= 0 && reading.value <= kLargestEtherType;
  return reading;
}

tFieldVerdict CheckEtherTypeText(const std::string& text) {
  if (ReadEtherTypeText(text).valid) return tFieldVerdict::Valid();
  return tFieldVerdict::Invalid(
      "Not an EtherType: the value must lie between 0 and 0xFFFF (65535); use 0x for hex, e.g. 0x0800");
}

tFieldVerdict CheckPseudoMACText(const std::string& text) {
  if (IsReadableMACText(text)) return tFieldVerdict::Valid();
  return tFieldVerdict::Invalid(
      "Not a MAC address: six groups of one or two hex digits separated by \":\" (e.g. 00:11:22:33:44:55), or "
      "twelve hex digits");
}

std::vector<tCheckedField> EditCheckedFields(const tEditFormValues& values) {
  return {
      {"EditSLLMACAddress", values.PseudoMACEnabled, values.PseudoMAC, CheckPseudoMACText},
      {"EditOriginalEtherType", values.EtherTypeEditsEnabled, values.OriginalEtherType, CheckEtherTypeText},
      {"EditReplacementEtherType", values.EtherTypeEditsEnabled, values.ReplacementEtherType, CheckEtherTypeText},
  };
}

std::optional<tFieldProblem> EditSettingsProblem(const tEditFormValues& values) {
  return FirstFieldProblem(EditCheckedFields(values));
}

tEditParameters BuildEditParameters(const tEditFormValues& values) {
  if (const auto problem = EditSettingsProblem(values)) throw InvalidArgumentError(FieldProblemMessage(*problem));
  tEditParameters parameters;
  parameters.TracefileListIndex = 0;
  parameters.ReorderFrames = values.PacketListActive && values.ReorderByAbsoluteTime;
  parameters.ReplaceCookedHdrWithEthernet = values.ReplaceCookedHeader;
  parameters.ReplaceEtherType = values.ReplaceEtherType;
  parameters.ReplacementSLLMACAddress.setfromString(values.PseudoMAC, ":");
  parameters.ForceSLLMACReplacement = values.ForceSLLMACReplacement;
  if (parameters.ReplaceEtherType) {
    const auto value = [](const std::string& text) {
      const tEtherTypeReading reading = ReadEtherTypeText(text);
      return reading.valid ? static_cast<std::int32_t>(reading.value) : 0;
    };
    parameters.OriginalEtherType = value(values.OriginalEtherType);
    parameters.ReplacementEtherType = value(values.ReplacementEtherType);
  }
  parameters.RemoveJuniperHeader = values.RemoveJuniperHeader;
  if (values.AddJuniperL2Header && values.AddJuniperL2HeaderEnabled)
    parameters.AddPseudoL2HeaderForJuniper = values.AddJuniperL2Comment ? plmWithFrameComment : plmSilent;
  parameters.RemoveVLANs = values.RemoveVLANs;
  parameters.RemoveGREHeader = values.RemoveGREHeader;
  parameters.RemoveGTPUHeader = values.RemoveGTPUHeader;
  parameters.RemoveMPLSShims = values.RemoveMPLSShims;
  parameters.RemoveCAPWAP = values.RemoveCAPWAP;
  parameters.FixFrameSizeMetaData = values.FixFrameSizeMeta;
  parameters.FixFrameSizeMetaNonHardSliced = values.FixFrameSizeMetaNonHardSliced;
  parameters.FixEtherTypes = values.FixBrokenEtherTypes;
  parameters.AddSHBComment = values.AddSHBComment;
  parameters.ChangeIDBInterfaceName = values.ModifyIDBInterfaceName;
  parameters.IDBInterfaceNameValue = values.IDBInterfaceName;
  return parameters;
}

tPacketListEnabling PacketListEnabling(bool active, bool frameSizeChecked, bool deduplicateEnabled,
                                       bool deduplicateChecked) {
  tPacketListEnabling enabling;
  enabling.Group = active;
  enabling.ReorderBox = enabling.Group;
  enabling.FrameSizeBox = enabling.Group;
  enabling.NonHardSlicedBox = enabling.FrameSizeBox && frameSizeChecked;
  enabling.Deduplication = deduplicateEnabled && deduplicateChecked;
  return enabling;
}

tEditLayersEnabling EditLayersEnabling(bool cookedHeaderChecked, bool etherTypeChecked) {
  tEditLayersEnabling enabling;
  enabling.EtherTypeBox = cookedHeaderChecked;
  enabling.EtherTypeEdits = enabling.EtherTypeBox && etherTypeChecked;
  enabling.PseudoMAC = cookedHeaderChecked;
  return enabling;
}

tRemoveLayersEnabling RemoveLayersEnabling(bool juniperChecked, bool pseudoHeaderChecked) {
  tRemoveLayersEnabling enabling;
  enabling.PseudoHeaderBox = juniperChecked;
  enabling.CommentBox = enabling.PseudoHeaderBox && pseudoHeaderChecked;
  return enabling;
}

}  // namespace vvd::desktop
