#include "storage/tcp_session_tracking.h"

#include "parser/tcp_parser.h"

namespace vvd {

// Session tracking is not written yet: these steps leave the session fields as they are, so
// every session stays in state 0 without a client, ISN, round-trip time or payload split.
// Everything else about TCP conversations (counters, positions, attributes, seen-flags, flags)
// is merged by the storage.

void TCPSessionFromSegment(tTCPConversation& /*Record*/, const tTCPParser& /*Parser*/,
                           const tIPAddress& /*Source*/, const tIPAddress& /*Destination*/,
                           const tFrameDetails& /*Details*/) {}

void TCPSessionOnNewConversation(tTCPConversation& /*Value*/) {}

void TCPSessionBeforeMerge(tTCPConversation& /*Stored*/, const tTCPConversation& /*Value*/,
                           tTCPSessionMergeState& /*State*/) {}

void TCPSessionAfterCounters(tTCPConversation& /*Stored*/, const tTCPConversation& /*Value*/,
                             tTCPSessionMergeState& /*State*/) {}

void TCPSessionAfterMarkers(tTCPConversation& /*Stored*/, const tTCPConversation& /*Value*/,
                            tTCPSessionMergeState& /*State*/) {}

}  // namespace vvd
