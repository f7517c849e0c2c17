/*
 * Produces what an anonymized capture says about itself: section header texts, link type,
 * interface descriptions and name resolution entries. Addresses and interface GUIDs get their
 * replacements from the tReplacementManager passed in, so callers hand the same one to each
 * function to share its mappings. Section texts and resolved names can instead go through an Ask
 * callback, which edits a list before it is copied to the output. The functions keep no state of
 * their own.
 */
#include "tasks/anonymize_output_header.h"

#include "base/general_helpers.h"
#include "platform/version.h"
#include "tasks/pcapng_section_comment.h"

namespace vvd {

namespace {

// The header text without its version. SanitizeSectionHeaderTexts searches for this part alone, so
// a comment marked under another version counts as marked too.
constexpr std::string_view kSanitizerMark = "Sanitized by Corvane";
constexpr std::string_view kResolvedName = "sanitized.by.corvane";

// A new GUID from the run's generator (version 4 layout), so a seeded run repeats itself.
Guid RandomGuid(tRandomSource& Random) {
  Guid value;
  // The order of the two draws is part of a seeded run's result: the first fills bytes 0 to 7, the
  // second bytes 8 to 15, highest byte first.
  const std::uint64_t high = Random.NextBits();
  const std::uint64_t low = Random.NextBits();
  for (std::size_t i = 0; i < 8; ++i) {
    value.bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
    value.bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
  }
  // Only the version and variant bits are overwritten: 0xAB in byte 6 becomes 0x4B, 0xFF in byte 8
  // becomes 0xBF. The result is therefore never the zero GUID, which SanitizeInterfaceName reads
  // as "no replacement yet".
  value.bytes[6] = static_cast<std::uint8_t>((value.bytes[6] & 0x0F) | 0x40);
  value.bytes[8] = static_cast<std::uint8_t>((value.bytes[8] & 0x3F) | 0x80);
  return value;
}

}  // namespace

std::string AnonymizedHeaderText() { return std::string(kSanitizerMark) + " v" + platform::OwnVersionText(); }

tSectionHeaderTexts SanitizeSectionHeaderTexts(const tSectionHeaderTexts& Input, const tAnonymizeParameters& Parameters,
                                               const std::string& HeaderText,
                                               const std::function<void(tStringQueryList&)>& Ask) {
  const bool fileScope =
      Parameters.PCAPngSanitizeCommentsScope == scsFile || Parameters.PCAPngSanitizeCommentsScope == scsBoth;
  const bool asking = fileScope && Parameters.PCAPngSanitizeCommentsMode == scmAsk;
  tSectionHeaderTexts output;
  tStringQueryList questions;
  // Decides the fate of one text: outside file scope it is copied unchanged, in ask mode it waits
  // in questions, and in file scope with another mode it is dropped.
  const auto take = [&](const std::string& text, tStringOriginType kind, std::vector<std::string>& target) {
    if (!fileScope)
      target.push_back(text);
    else if (asking)
      questions.add(kind, text, text);
  };

  if (Input.Comments.empty()) {
    // The header text takes the same route as an input comment, so it too can be asked about or
    // dropped.
    take(HeaderText, qtSHBComment, output.Comments);
  } else {
    for (std::size_t i = 0; i < Input.Comments.size(); ++i) {
      std::string comment = Input.Comments[i];
      // The mark stays whole: a comment too long for it gives way before it.
      if (i == 0 && comment.find(kSanitizerMark) == std::string::npos) comment = SectionCommentWithRecord(comment, HeaderText);
      take(comment, qtSHBComment, output.Comments);
    }
  }
  for (const std::string& text : Input.Hardware) take(text, qtSHBHardware, output.Hardware);
  for (const std::string& text : Input.OperatingSystem) take(text, qtSHBOS, output.OperatingSystem);
  if (Parameters.KeepOriginalApplicationString) {
    for (const std::string& text : Input.Application) take(text, qtSHBApplication, output.Application);
  } else {
    // Bypasses take: the replaced application text is written in every mode and is never asked
    // about.
    output.Application.push_back(HeaderText);
  }

  // Without a handler the collected texts stay out of the output. Otherwise each answer is
  // appended to the list of its kind in question order, and an empty replacement still adds an
  // entry.
  if (asking && questions.count() > 0 && Ask) {
    Ask(questions);
    for (const tStringQueryEntry& entry : questions.EntryList) {
      switch (entry.StringOrigin) {
        case qtSHBComment: output.Comments.push_back(entry.Replacement); break;
        case qtSHBHardware: output.Hardware.push_back(entry.Replacement); break;
        case qtSHBOS: output.OperatingSystem.push_back(entry.Replacement); break;
        case qtSHBApplication: output.Application.push_back(entry.Replacement); break;
        default: break;
      }
    }
  }
  return output;
}

std::uint32_t AnonymizedHeaderLinkType(std::uint32_t LinkType) noexcept { return LinkType == 178 ? 1 : LinkType; }

// Gives "eth" plus the index, such as "eth2" for 2, unless the name holds a device GUID that can
// be replaced.
std::string SanitizeInterfaceName(const std::string& Name, std::int32_t Index, tReplacementManager& Manager) {
  const std::string generic = "eth" + std::to_string(Index);
  if (LowerCaseAscii(Name).find("\\device\\npf_{") == std::string::npos) return generic;
  // "\Device\NPF_{GUID}": the prefix stays, the GUID gets the run's replacement.
  const std::size_t first = Name.find('_');
  // The GUID field ends at the next underscore or at the end of the name. Anything from a second
  // underscore on is left out of the result.
  const std::size_t second = Name.find('_', first + 1);
  const std::string field = Name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  Guid original;
  // A field that does not parse as a GUID falls back to the generic name, so its text is not
  // carried into the output.
  if (!TextToGuid(field, original)) return generic;
  Guid replacement = Manager.getReplacementForGUID(original);
  // A zero GUID means the manager has no replacement for this one. The new value is registered
  // there, so that a later interface with the same GUID can receive it again.
  if (replacement.isZero()) {
    replacement = RandomGuid(Manager.Random());
    Manager.AddReplacementPair(original, replacement);
  }
  return Name.substr(0, first) + "_" + GuidToText(replacement);
}

void SanitizeInterface(tCaptureInterface& Interface, const tAnonymizeParameters& Parameters,
                       tReplacementManager& Manager) {
  // Both switches must be on; otherwise the interface keeps its name, filter and addresses.
  if (!Parameters.PCAPngDoReplace || !Parameters.PCAPngIHBDoReplace) return;
  if (Parameters.PCAPngSanitizeIHBInterfaceName == simReplaceGeneric)
    Interface.Name = SanitizeInterfaceName(Interface.Name, Interface.InterfaceID, Manager);
  else if (Parameters.PCAPngSanitizeIHBInterfaceName == simSetToBlank)
    Interface.Name.clear();
  if (Parameters.PCAPngSanitizeIHBCaptureFilter == cfmRemoveFilter) Interface.CaptureFilter.initialize();
  // The interface's own addresses are the capturing host's: they get the run's replacements.
  for (tIPv4Address& address : Interface.IPv4Addresses.list) {
    // The assignment below replaces the whole address object, so the mask length is saved first
    // and put back: a /24 address stays a /24.
    const std::uint8_t mask = address.MaskBitCount;
    address = Manager.getReplacementForAddress(address);
    address.MaskBitCount = mask;
  }
  for (tIPv6Address& address : Interface.IPv6Addresses.list) {
    const std::uint8_t prefix = address.MaskBitCount;
    address = Manager.getReplacementForAddress(address);
    address.MaskBitCount = prefix;
  }
  // A MAC address still at its default value is left alone and uses up no replacement.
  if (Interface.MACAddress != tMACAddress{}) Interface.MACAddress = Manager.getReplacementForAddress(Interface.MACAddress);
}

void SanitizeNameResolution(const tSimpleIPv4NameResolutionList& InputIPv4, const tSimpleIPv6NameResolutionList& InputIPv6,
                            const tAnonymizeParameters& Parameters, tReplacementManager& Manager,
                            const std::function<void(tSimpleIPv4NameResolutionList&, tSimpleIPv6NameResolutionList&)>& Ask,
                            tSimpleIPv4NameResolutionList& OutputIPv4, tSimpleIPv6NameResolutionList& OutputIPv6) {
  // Entries are added to the output lists without clearing them, so what the caller already put
  // there stays.
  switch (Parameters.PCAPngSanitizeNRB) {
    case snmNone:
      for (const auto& entry : InputIPv4.IPv4NameList) OutputIPv4.AddEntry(entry);
      for (const auto& entry : InputIPv6.IPv6NameList) OutputIPv6.AddEntry(entry);
      break;
    case snmReplaceIPs:
      // Every entry gets the same fixed name, so no original host name remains and entries differ
      // by their replaced address only.
      for (const auto& entry : InputIPv4.IPv4NameList)
        OutputIPv4.AddEntry({Manager.getReplacementForAddress(entry.IPv4Address), std::string(kResolvedName)});
      for (const auto& entry : InputIPv6.IPv6NameList)
        OutputIPv6.AddEntry({Manager.getReplacementForAddress(entry.IPv6Address), std::string(kResolvedName)});
      break;
    case snmAsk:
      if (Ask) {
        // The handler edits copies because the input lists are const. What it leaves in them is
        // written as it stands, with no address replacement here; without a handler nothing is
        // written.
        tSimpleIPv4NameResolutionList ipv4 = InputIPv4;
        tSimpleIPv6NameResolutionList ipv6 = InputIPv6;
        Ask(ipv4, ipv6);
        for (const auto& entry : ipv4.IPv4NameList) OutputIPv4.AddEntry(entry);
        for (const auto& entry : ipv6.IPv6NameList) OutputIPv6.AddEntry(entry);
      }
      break;
    default:  // snmRemoveBlock and unknown: nothing
      break;
  }
}

}  // namespace vvd
