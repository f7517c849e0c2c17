#pragma once
// What the replacement details dialog decides, as plain values: whether a text is valid for a
// kind, whether the pair is complete (both texts valid; subnets of equal prefix length; sockets
// of one IP version), the hint shown on entering an edit, the characters the edits take, and
// the notice when the original does not occur in the scanned files.
#include <string>
#include <string_view>

#include "base/base_enums.h"

namespace vvd {
class tConversationStorage;
}

namespace vvd::desktop::anon {

// One text of the kind: numbers are whole decimal texts in the kind's range (VLAN 0-4095,
// ports 1-65535); sockets IPv4, or IPv6 in brackets.
bool IsValidReplacementText(tReplacementEditType kind, std::string_view text);

// Both texts non-empty and valid; subnets of equal prefix length; sockets of one version.
bool ReplacementDetailsValid(tReplacementEditType kind, std::string_view original, std::string_view replacement);

// The hint on entering the original or the replacement; empty for kinds without one (the hint
// box then keeps its text).
std::string ReplacementHint(tReplacementEditType kind, bool replacement);

// The characters typing may put into the edits of the kind (Backspace and Tab always pass).
std::string_view ReplacementCharacters(tReplacementEditType kind);

// The notice about the original: empty when the scanned files hold it, when the store has no
// records, or when the kind or text says nothing; else "** Original IP address not found in
// current fileset **" or "** Original Socket not found in current fileset **". Sockets are
// looked up under protocol 6 for TCP and 17 for UDP.
std::string OriginalNotice(tReplacementEditType kind, std::string_view original, const tConversationStorage* store);

}  // namespace vvd::desktop::anon
