#include "base/conversation_attributes.h"

#include <gtest/gtest.h>

namespace vvd {
namespace {

TEST(ConversationAttributes, StoredWordHasItsOwnBitOrder) {
  EXPECT_EQ(AttributesToLong({caTimeOutOfOrder, caSingleFrame}), 0x8001);
  EXPECT_EQ(LongToAttributes(0x0003), (tConversationAttributeSet{caTimeOutOfOrder, caMultipleInterfaces}));
  EXPECT_EQ(AttributesToLong({}), 0);
  EXPECT_EQ(AttributesToLong(tConversationAttributeSet::all()), 0xFFFF);
  // Only the low 16 bits of a stored word count.
  EXPECT_EQ(LongToAttributes(0x10000u | 0x4000u), tConversationAttributeSet{caMultiTTL});
  // The word is not the set's own bit pattern.
  EXPECT_NE(AttributesToLong({caSingleFrame}), tConversationAttributeSet{caSingleFrame}.bits());
}

TEST(ConversationAttributes, EveryWordRoundTrips) {
  for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
    ASSERT_EQ(AttributesToLong(LongToAttributes(word)), word) << word;
  }
}

TEST(ConversationAttributes, AttributesText) {
  struct Case {
    tConversationAttributeSet attributes;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{caTCPPortReused}, ""},
      {{caIPFragmented, caSpansMultipleFiles}, "spans multiple files, IP fragmented"},
      {{caHardSliced, caEthernetTrailerPresent, caTimeOutOfOrder, caIPFragmented, caSpansMultipleFiles},
       "Frames out-of-order, spans multiple files, has Ethernet trailer, IP fragmented, HardSliced"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConversationAttributesText(c.attributes), c.text);
}

TEST(ConversationAttributes, SessionStatusTexts) {
  EXPECT_EQ(TCPSessionStatusText(0), "No Handshake or teardown");
  EXPECT_EQ(TCPSessionStatusText(6), "Handshake complete");
  EXPECT_EQ(TCPSessionStatusText(11), "New socket closed due to client inactivity");
  EXPECT_EQ(TCPSessionStatusText(12), "");
  EXPECT_EQ(TCPSessionStatusText(255), "");
}

TEST(ConversationAttributes, ConversationStatusTextPrecedenceAndSuffixOrder) {
  struct Case {
    std::uint32_t status;
    tConversationAttributeSet attributes;
    const char* text;
  };
  const Case cases[] = {
      {5, {caTCPSYNReset}, "SYN rejected"},  // the reject words only change states 6 and 7
      {6, {caTCPSYNReset, caTCPPortReused}, "Handshake complete after initial SYN reject, port reused"},
      {7, {caTCPSYNReset}, "Handshake and Teardown after initial SYN reject"},
      {6, {caTCPMultiSYNRetry}, "Handshake complete after multi SYN retry"},
      {7, {caTCPMultiSYNRetry}, "Handshake and Teardown after multi SYN retry"},
      // The reject outranks the retry.
      {6, {caTCPMultiSYNRetry, caTCPSYNReset}, "Handshake complete after initial SYN reject"},
      // Out of order replaces the state text, but not the handshake texts.
      {1, {caTimeOutOfOrder}, "Frames out-of-order"},
      {6, {caTimeOutOfOrder, caTCPSYNReset}, "Handshake complete after initial SYN reject"},
      {3, {caTimeOutOfOrder, caMultiTTL}, "Frames out-of-order, MultiTTL"},
      // Every suffix, in its fixed order whatever the set.
      {8,
       {caMultiTTL, caHardSliced, caIPFragmented, caEthernetTrailerPresent, caSpansMultipleFiles, caTCPPortReused,
        caTCPSYNBlocked},
       "Teardown, SYN blocked, port reused, spans multiple files, has Ethernet trailer, IP fragmented, HardSliced, "
       "MultiTTL"},
      // Attributes without a text add nothing.
      {0, {caSingleFrame, caOneSidedCommunication, caTCPMultiSession, caAddressPairFlipped, caNoQuickFilter},
       "No Handshake or teardown"},
      {12, {}, ""},
      {12, {caTCPPortReused}, ", port reused"},
  };
  for (const auto& c : cases) EXPECT_EQ(TCPConversationStatusText(c.status, c.attributes), c.text) << c.text;
}

TEST(ConversationAttributes, FoundInFrames) {
  EXPECT_FALSE(IsFoundInFrames({mFoundByDNS, mFoundByARP}));
  EXPECT_FALSE(IsFoundInFrames({}));
  EXPECT_FALSE(IsFoundInFrames({mFoundByNRB, mFoundByICMP, mFoundByNBNS, mFoundByDHCP, mFoundByExternalResearch}));
  EXPECT_TRUE(IsFoundInFrames({mFoundByEthernet}));
  EXPECT_TRUE(IsFoundInFrames({mFoundByDNS, mFoundByIPv4}));
  EXPECT_TRUE(IsFoundInFrames({mFoundByIPv6}));
}

}  // namespace
}  // namespace vvd
