/*
 * Builds a fixed list of text lines from sizeof, so the figures follow the record types and the
 * platform this program is built for.
 */
#include "desktop/dialogs/record_sizes.h"

#include <cstddef>

#include "base/conversation_records.h"
#include "base/tcp_values.h"
#include "filters/filter_model.h"

namespace vvd::desktop {
namespace {

// Nothing is put between label and number, so a gap there must be part of the label.
std::string SizeLine(const char* label, std::size_t size) { return label + std::to_string(size) + " bytes"; }

}  // namespace

// The empty strings are blank lines between groups. sizeof counts the record itself, not heap
// memory its members may own.
std::vector<std::string> RecordSizeLines() {
  return {
      SizeLine("Filter Struct: ", sizeof(tFrameFilter)),
      "",
      SizeLine("MAC Endpoint:", sizeof(tMACEndpoint)),
      SizeLine("IPv4 Endpoint:", sizeof(tIPv4Endpoint)),
      SizeLine("IPv6 Endpoint:", sizeof(tIPv6Endpoint)),
      SizeLine("MAC Conversation:", sizeof(tMACConversation)),
      SizeLine("IPv4 Conversation:", sizeof(tIPv4Conversation)),
      SizeLine("IPv6 Conversation:", sizeof(tIPv6Conversation)),
      SizeLine("TCP Conversation:", sizeof(tTCPConversation)),
      SizeLine("UDP Conversation:", sizeof(tUDPConversation)),
      SizeLine("Name Resolution:", sizeof(tNameResolutionEntry)),
      "",
      // The per-conversation TCP state the scan keeps.
      SizeLine("TCPBasicConversationState:", sizeof(tTCPFlowState)),
  };
}

}  // namespace vvd::desktop
