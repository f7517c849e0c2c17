#include "storage/tcp_session_tracking.h"

#include "base/sockets.h"
#include "parser/tcp_parser.h"

namespace vvd {

namespace {

// Session states (TCPSessionStatusText gives their texts).
enum : std::uint8_t {
  kNoHandshake = 0,
  kSynSent = 1,
  kSynAckSent = 2,
  kSynTwoWay = 3,
  kHalfOpen = 4,
  kSynRejected = 5,
  kHandshakeComplete = 6,
  kHandshakeAndTeardown = 7,
  kTeardown = 8,
  kHalfOpenThenReset = 9,
  kRefusedByServer = 10,
  kClosedForInactivity = 11,
};

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// The address that sent N's frames as first seen: the normalised pair's destination when the
// pair was flipped.
const tIPAddress& SenderOf(const tTCPConversation& N) noexcept {
  return N.Attributes.contains(caAddressPairFlipped) ? N.SocketPair.Destination.IPAddress
                                                     : N.SocketPair.Source.IPAddress;
}

// The teardown of a completed handshake: a FIN or RST of the server without any payload
// exchanged, soon after the third packet, says the server's application refused the client;
// later, that the client stayed silent too long.
std::uint8_t TeardownAfterHandshake(const tTCPConversation& S, const tTCPConversation& N, bool fromServer) noexcept {
  if (S.ClientPayloadBytes != 0 || S.ServerPayloadBytes != 0 || !fromServer ||
      S.HandshakeThirdTime.datetime.seconds == 0)
    return kHandshakeAndTeardown;
  std::int64_t seconds = N.FirstFrameTime.datetime.seconds - S.HandshakeThirdTime.datetime.seconds;
  if (seconds < 0) seconds = -seconds;
  const std::int64_t twiceRTTSeconds = S.InitialRTTns / kNanosecondsPerSecond * 2;
  return seconds >= 1 && seconds > twiceRTTSeconds ? kClosedForInactivity : kRefusedByServer;
}

}  // namespace

void TCPSessionFromSegment(tTCPConversation& Record, const tTCPParser& Parser, const tIPAddress& Source,
                           const tIPAddress& Destination, const tFrameDetails& Details) {
  const std::uint32_t sequence = Parser.SequenceNumber().Value;
  if (Parser.isSYNACKPacket()) {
    Record.SessionStatus = kSynAckSent;
    Record.ClientIP = Destination;
  }
  if (Parser.isSYNPacket()) {
    Record.ClientIP = Source;
    Record.SessionStatus = kSynSent;
    Record.SynTimestamp = Details.Timestamp;
    Record.InitialSequenceNo = sequence;
    // Modulo 2^32, as sequence numbers go.
    Record.HandshakeThird = sequence + Parser.PayloadLength() + 1U;
    Record.ClientPayloadBytes = Parser.PayloadLength();
  } else {
    Record.LastSeenSequence = sequence;
  }
}

void TCPSessionOnNewConversation(tTCPConversation& Value) {
  if (!Value.Flags.contains(tcpSYN)) Value.ClientIP = GetClientIPAddress(Value.SocketPair);
}

void TCPSessionBeforeMerge(tTCPConversation& Stored, const tTCPConversation& Value, tTCPSessionMergeState& State) {
  tTCPConversation& S = Stored;
  const tTCPConversation& N = Value;
  const bool clientKnown = !S.ClientIP.isZeroAddress();
  if (clientKnown && SenderOf(N) != S.ClientIP) State.FromServer = true;
  if (N.Attributes.contains(caSingleFrame)) {
    // One frame: its payload goes to the side that sent it, once the client is known.
    if (!clientKnown) return;
    if (State.FromServer)
      S.ServerPayloadBytes += N.PayloadBytes;
    else
      S.ClientPayloadBytes += N.PayloadBytes;
    return;
  }
  // A whole session (a stored file's, a database row): its own side totals and counts. Its
  // PayloadBytes is only the first frame's. When both name a client and they differ, the
  // incoming session's client is the stored one's server.
  const bool sidesSwapped = clientKnown && !N.ClientIP.isZeroAddress() && N.ClientIP != S.ClientIP;
  S.ClientPayloadBytes += sidesSwapped ? N.ServerPayloadBytes : N.ClientPayloadBytes;
  S.ServerPayloadBytes += sidesSwapped ? N.ClientPayloadBytes : N.ServerPayloadBytes;
  S.SynRetries += N.SynRetries;
  S.HandshakeCount += N.HandshakeCount;
  if (S.HandshakeCount > 1) S.Attributes.include(caTCPMultiSession);
}

void TCPSessionAfterCounters(tTCPConversation& Stored, const tTCPConversation& Value,
                             tTCPSessionMergeState& /*State*/) {
  if (!Value.ClientIP.isZeroAddress() && Stored.ClientIP.isZeroAddress()) Stored.ClientIP = Value.ClientIP;
}

void TCPSessionAfterMarkers(tTCPConversation& Stored, const tTCPConversation& Value, tTCPSessionMergeState& State) {
  tTCPConversation& S = Stored;
  const tTCPConversation& N = Value;

  // Handshake start. A frame without SYN carries the zero address as client, so it counts as
  // "the other host" here.
  if (S.SessionStatus == kSynSent) {
    if (N.ClientIP != S.ClientIP) {
      if (N.SessionStatus == kSynSent)
        S.SessionStatus = kSynTwoWay;
      else if (N.SessionStatus == kSynAckSent)
        S.SessionStatus = kHalfOpen;
      if (N.RstSeen) {
        S.SessionStatus = kSynRejected;
        S.Attributes.include(caTCPSYNReset);
      }
    } else if (N.SessionStatus == kSynSent && N.InitialSequenceNo == S.InitialSequenceNo) {
      ++S.SynRetries;
      S.Attributes.include(caTCPMultiSYNRetry);
    }
  } else if (S.SessionStatus == kHandshakeAndTeardown && N.SynSeen && N.SynTimestamp != S.SynTimestamp) {
    S.Attributes.include(caTCPPortReused);
  }

  // Teardown.
  if (N.FinSeen || N.RstSeen) {
    S.FinTimestamp = N.FirstFrameTime;
    switch (S.SessionStatus) {
      case kNoHandshake: S.SessionStatus = kTeardown; break;
      case kHalfOpen: S.SessionStatus = kHalfOpenThenReset; break;
      case kHandshakeComplete: S.SessionStatus = TeardownAfterHandshake(S, N, State.FromServer); break;
      default: break;  // every other state stays
    }
  }

  // Handshake completion: the third packet is known only to a session created by the client's
  // SYN (HandshakeThird comes from the creating record alone).
  if (S.InitialRTTns == 0) {
    if (N.SynSeen && N.InitialSequenceNo != 0) {
      S.InitialSequenceNo = N.InitialSequenceNo;
      S.SynTimestamp = N.SynTimestamp;
    }
    if (!N.SynSeen && !N.FinSeen && !N.RstSeen && S.InitialSequenceNo != 0 &&
        N.LastSeenSequence == S.HandshakeThird) {
      S.InitialRTTns = FrameTimeDiffNanoSeconds(N.FirstFrameTime, S.SynTimestamp);
      S.SessionStatus = kHandshakeComplete;
      S.HandshakeThirdTime = N.FirstFrameTime;
      ++S.HandshakeCount;
      if (S.HandshakeCount > 1) S.Attributes.include(caTCPMultiSession);
    }
  }
}

}  // namespace vvd
