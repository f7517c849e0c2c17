#pragma once
// What an anonymised PCAPng file says about itself: the section header texts, interface
// descriptions and name resolution of the input, sanitised as the settings say.
//
// Section header (PCAPngDoReplace): the first comment gets the header text appended (unless it
// already names the sanitiser; a comment too long for both is cut before the header text, which
// stays whole: SectionCommentWithRecord), an input without comments gets the header text alone; comments,
// hardware and operating-system texts (and the application texts when they are kept) are kept
// when comment sanitising does not cover the file, else asked about (scmAsk, when a handler
// is given; without one they are dropped) or dropped. Without KeepOriginalApplicationString the
// header text is the only application text.
//
// Interface names: "\Device\NPF_{GUID}" keeps its prefix and gets the run's replacement GUID
// (the same in every file of a run); any other name, "\Device\NPF_Loopback" or a capture
// driver name whose second field is no GUID included, becomes "eth" and the interface's index.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "anonymization/anonymize_parameters.h"
#include "anonymization/replacement_manager.h"
#include "anonymization/string_query_list.h"
#include "base/domain_names.h"
#include "loader/capture_interfaces.h"

namespace vvd {

// "Sanitized by Corvane v" and the version of this program.
std::string AnonymizedHeaderText();

// The four section-header text lists of an output.
struct tSectionHeaderTexts {
  std::vector<std::string> Comments;
  std::vector<std::string> Hardware;
  std::vector<std::string> OperatingSystem;
  std::vector<std::string> Application;
};

// The sanitised section-header texts of an input's texts (PCAPngDoReplace on). Ask is called
// with the texts to ask about when the settings ask and there are any; null drops them.
tSectionHeaderTexts SanitizeSectionHeaderTexts(const tSectionHeaderTexts& Input, const tAnonymizeParameters& Parameters,
                                               const std::string& HeaderText,
                                               const std::function<void(tStringQueryList&)>& Ask);

// The link type an input interface of that link type is written with in the output's header:
// Ethernet for Juniper (178), whose header no rule anonymises, so the frames lose it and most
// hold Ethernet after it; every other link type stays.
std::uint32_t AnonymizedHeaderLinkType(std::uint32_t LinkType) noexcept;

// The sanitised name of the interface at index Index (0-based).
std::string SanitizeInterfaceName(const std::string& Name, std::int32_t Index, tReplacementManager& Manager);

// Sanitises an interface description in place (PCAPngDoReplace and PCAPngIHBDoReplace on):
// its name and capture filter as the settings say, and its IPv4, IPv6 and MAC addresses by the
// run's replacements (they are the capturing host's own).
void SanitizeInterface(tCaptureInterface& Interface, const tAnonymizeParameters& Parameters,
                       tReplacementManager& Manager);

// The name-resolution entries to write for the input's entries, by PCAPngSanitizeNRB (Ask is
// called with copies for snmAsk; what it leaves is written; null writes nothing).
void SanitizeNameResolution(const tSimpleIPv4NameResolutionList& InputIPv4, const tSimpleIPv6NameResolutionList& InputIPv6,
                            const tAnonymizeParameters& Parameters, tReplacementManager& Manager,
                            const std::function<void(tSimpleIPv4NameResolutionList&, tSimpleIPv6NameResolutionList&)>& Ask,
                            tSimpleIPv4NameResolutionList& OutputIPv4, tSimpleIPv6NameResolutionList& OutputIPv6);

}  // namespace vvd
