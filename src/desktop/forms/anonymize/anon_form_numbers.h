#pragma once
// The number fields of the anonymisation form that hold typed texts: the VLAN ids of the
// removal list and the MPLS label maximum.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vvd::desktop::anon {

// A VLAN removal item: a whole decimal number 0 to 4096 (the removal list's entries), else
// nothing; such items are ignored.
std::optional<std::size_t> VLANRemoveID(std::string_view text);

// The text of the MPLS label maximum once the user leaves it: "32" for a value below 32 or a
// text that is not a whole number, else the text as it is (the up-down caps it at 1048575).
std::string MPLSLabelTextAfterEditing(std::string_view text);

}  // namespace vvd::desktop::anon
