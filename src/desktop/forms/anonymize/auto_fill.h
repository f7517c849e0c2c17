#pragma once
// Automatic filling of the address lists from the endpoints of the scanned files ("&Auto" and
// the form's auto mode): a client/server pair of IPv4 or IPv6 endpoints gets documentation
// addresses, MAC endpoints get f2:00:00:nn:nn:nn. Each function returns the rows to append,
// with DefinedBy true; it skips endpoints whose address the list already holds.
#include <vector>

#include "base/conversation_records.h"
#include "desktop/forms/anonymize/replacement_list.h"

namespace vvd::desktop::anon {

std::vector<tMACReplacementNode> AutoFillMACRows(const tMACEndpointList& endpoints,
                                                 const tReplacementList<tMACReplacementNode>& list);
// Only for exactly two endpoints of which exactly one has clients; otherwise nothing.
std::vector<tIPv4ReplacementNode> AutoFillIPv4Rows(const tIPv4EndpointList& endpoints,
                                                   const tReplacementList<tIPv4ReplacementNode>& list);
std::vector<tIPv6ReplacementNode> AutoFillIPv6Rows(const tIPv6EndpointList& endpoints,
                                                   const tReplacementList<tIPv6ReplacementNode>& list);

}  // namespace vvd::desktop::anon
