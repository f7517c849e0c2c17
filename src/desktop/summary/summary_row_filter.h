#pragma once
// A summary row as the frame filter that selects its frames, for the extraction commands and
// the filter picker of the task forms. Every part the row does not name stays ignored; the
// filter carries the row's first and last frame location and its index.
//
//   MAC and IP endpoints      the address part, single address, any direction
//   MAC and IP conversations  the address part, A as source and B as destination, both ways
//   TCP and UDP               as IP conversations (IPv4 when A is IPv4, else IPv6), and the
//                             port part: l4TCP or l4UDP, port A to port B, both ways
//
// A parent row of the grouped TCP list stands for no conversation and gives no filter.
#include "base/summary_rows.h"
#include "filters/filter_model.h"

namespace vvd::desktop {

tFrameFilter FrameFilterOf(const tMACEndpointTreeEntry& row);
tFrameFilter FrameFilterOf(const tIPv4EndpointTreeEntry& row);
tFrameFilter FrameFilterOf(const tIPv6EndpointTreeEntry& row);
tFrameFilter FrameFilterOf(const tMACConversationTreeEntry& row);
tFrameFilter FrameFilterOf(const tIPv4ConversationTreeEntry& row);
tFrameFilter FrameFilterOf(const tIPv6ConversationTreeEntry& row);
tFrameFilter FrameFilterOf(const tTCPConversationTreeEntry& row);
tFrameFilter FrameFilterOf(const tUDPConversationTreeEntry& row);

}  // namespace vvd::desktop
