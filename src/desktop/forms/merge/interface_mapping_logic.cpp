#include "desktop/forms/merge/interface_mapping_logic.h"

#include <charconv>
#include <limits>

#include "base/base_enums.h"

namespace vvd::desktop {

namespace {

// A whole decimal number up to the maximum, nothing else (no sign, no blanks).
std::optional<std::uint64_t> WholeNumber(const std::string& text, std::uint64_t maximum) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > maximum) return std::nullopt;
  return value;
}

constexpr tLinkTypeChoice kDesignedLinkTypes[] = {{"ETHERNET", 1}, {"LINUX_COOKED", 113}, {"JUNIPER", 178}};

}  // namespace

std::string InterfaceNameText(const std::string& name) { return name.empty() ? "<no name available>" : name; }

std::string InterfaceDescriptionText(const std::string& description) {
  return description.empty() ? "<no description available>" : description;
}

std::string MappedTargetText(const tCaptureInterface* target) {
  if (target == nullptr) return "<not mapped>";
  return target->Name.empty() ? "<no description available>" : target->Name;
}

bool TargetInUse(const tTracefileList& files, const tCaptureInterface& target) {
  for (std::int32_t f = 1; f <= files.Count(); ++f) {
    const tCaptureInterfaceList& interfaces = files.getFile(f).CaptureInterfaces();
    for (std::int32_t i = 0; i < interfaces.Count(); ++i)
      if (interfaces.Items(i)->MappedToInterface == &target) return true;
  }
  return false;
}

bool CanDeleteTarget(const tCaptureInterface& target, bool inUse) { return target.Origin != ioFromFile && !inUse; }

bool CanAddTarget(std::int32_t targetCount) { return targetCount <= tCaptureInterfaceList::kMaxInterfaceID; }

std::optional<std::string> MappingRefusal(const tCaptureInterface& input, const tCaptureInterface& target) {
  if (input.LinkType == target.LinkType) return std::nullopt;
  return "Not mapped: interface \"" + InterfaceNameText(input.Name) + "\" has link type " +
         std::string(LinkTypeName(input.LinkType)) + ", target \"" + InterfaceNameText(target.Name) + "\" has " +
         std::string(LinkTypeName(target.LinkType));
}

std::vector<tLinkTypeChoice> LinkTypeChoices(std::optional<std::uint32_t> current, bool onlyCurrent) {
  std::vector<tLinkTypeChoice> choices;
  bool currentListed = false;
  for (const tLinkTypeChoice& designed : kDesignedLinkTypes) {
    const bool isCurrent = current && *current == designed.linkType;
    currentListed = currentListed || isCurrent;
    if (!onlyCurrent || !current || isCurrent) choices.push_back(designed);
  }
  if (current && !currentListed) choices.push_back({std::string(LinkTypeName(*current)), *current});
  return choices;
}

int ResolutionIndexOf(std::uint8_t resolution) {
  switch (resolution) {
    case 3: return 0;
    case 6: return 1;
    case 9: return 2;
    default: return kCustomResolutionIndex;
  }
}

std::string ResolutionTextOf(int index) {
  switch (index) {
    case 0: return "3";
    case 1: return "6";
    case 2: return "9";
    default: return {};
  }
}

tFieldVerdict CheckResolutionText(const std::string& text) {
  if (WholeNumber(text, std::numeric_limits<std::uint8_t>::max())) return tFieldVerdict::Valid();
  return tFieldVerdict::Invalid("a whole number from 0 to 255");
}

tFieldVerdict CheckSnapLengthText(const std::string& text) {
  if (WholeNumber(text, std::numeric_limits<std::uint32_t>::max())) return tFieldVerdict::Valid();
  return tFieldVerdict::Invalid("a whole number from 0 to 4294967295");
}

tInterfaceDialogValues DialogValuesOf(const tCaptureInterface& target) {
  return {target.Name, target.Description, target.LinkType, target.SnapLength, target.TimeStampResolution};
}

void ApplyDialogValues(const tInterfaceDialogValues& values, tCaptureInterface& target) {
  target.Name = values.Name;
  target.Description = values.Description;
  target.LinkType = values.LinkType;
  target.SnapLength = values.SnapLength;
  target.TimeStampResolution = values.TimeStampResolution;
}

std::unique_ptr<tCaptureInterface> NewUserTarget(const tInterfaceDialogValues& values, std::int32_t id) {
  auto target = std::make_unique<tCaptureInterface>(id, values.LinkType, ioUserCreated);
  ApplyDialogValues(values, *target);
  return target;
}

}  // namespace vvd::desktop
