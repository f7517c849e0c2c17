#pragma once
// What the interface mapping page and the interface dialog decide, as plain values: cell texts,
// which target may be deleted or receive an interface, the dialog's choices and checks, and the
// target the dialog's values make.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/forms/shared/field_validity.h"
#include "fileset/tracefile_list.h"
#include "loader/capture_interfaces.h"

namespace vvd::desktop {

// An interface's or target's name, "<no name available>" when empty.
std::string InterfaceNameText(const std::string& name);
// A description, "<no description available>" when empty.
std::string InterfaceDescriptionText(const std::string& description);
// The mapping list's second column of an interface row: "<not mapped>" without target, else
// the target's name ("<no description available>" when empty, as the list always showed).
std::string MappedTargetText(const tCaptureInterface* target);

// True when an interface of a file of the list is mapped to the target.
bool TargetInUse(const tTracefileList& files, const tCaptureInterface& target);
// A target may be deleted only when it did not come from a file and nothing is mapped to it
// (the mapped interfaces would point at a freed target).
bool CanDeleteTarget(const tCaptureInterface& target, bool inUse);
// Another target fits the list's 256 ids.
bool CanAddTarget(std::int32_t targetCount);
// Why an interface must not go to the target (another link type would decode its frames
// wrongly); nothing when it may.
std::optional<std::string> MappingRefusal(const tCaptureInterface& input, const tCaptureInterface& target);

// The interface dialog's link-type list: the three designed items and, for any other current
// link type, an extra item named after it; for a target in use only its current link type.
struct tLinkTypeChoice {
  std::string text;
  std::uint32_t linkType = 1;
};
std::vector<tLinkTypeChoice> LinkTypeChoices(std::optional<std::uint32_t> current, bool onlyCurrent);

// The resolution list: "Milliseconds" 3, "Microseconds" 6, "Nanoseconds" 9, "Custom".
inline constexpr int kCustomResolutionIndex = 3;
int ResolutionIndexOf(std::uint8_t resolution);
// The resolution text of a fixed item ("3", "6", "9"); empty for "Custom".
std::string ResolutionTextOf(int index);

// A custom resolution: a whole number 0..255.
tFieldVerdict CheckResolutionText(const std::string& text);
// A snap length: a whole number 0..4,294,967,295.
tFieldVerdict CheckSnapLengthText(const std::string& text);

// The dialog's values.
struct tInterfaceDialogValues {
  std::string Name;
  std::string Description;
  std::uint32_t LinkType = 1;
  std::uint32_t SnapLength = 65'535;
  std::uint8_t TimeStampResolution = 6;
};
// What the dialog shows for a target.
tInterfaceDialogValues DialogValuesOf(const tCaptureInterface& target);
// The target takes the dialog's values.
void ApplyDialogValues(const tInterfaceDialogValues& values, tCaptureInterface& target);
// A new user-created target of the values under the id.
std::unique_ptr<tCaptureInterface> NewUserTarget(const tInterfaceDialogValues& values, std::int32_t id);

}  // namespace vvd::desktop
