#pragma once
// The BOOTP/DHCPv4 parser: the fixed 240-byte part (with the magic cookie), the options, and
// the DHCP values the rest of the system uses copied into fields of their own. OSI layer 5;
// nothing follows it (next code 59).
//
// The parser is created with the section length: the UDP payload length. Everything it reads
// lies inside the section and inside the captured bytes. LayerSize is 240 + the options walked
// + the padding after them inside the section.
//
// Options: 0 (pad) and 255 (end) are one byte, every other option a code, a length byte and
// its data. The walk ends at the end option, at the end of the section, or at an option whose
// length runs past the section (message 202); an option that ends on the section's last byte
// is complete. Each option code checks its minimum length before reading; a shorter one is
// kept with its bytes in Value only and reported (message 202). Unknown codes are walked and
// not kept.
//
// Texts and byte lists are views of the frame (the frame must outlive the parser); address
// lists are views of their option's data and keep every address; names are tFQDN values read
// inside their option.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/base_enums.h"
#include "base/domain_names.h"
#include "base/ip_address.h"
#include "base/mac_address.h"
#include "parser/frame_parser.h"
#include "base/inline_list.h"

namespace vvd {

enum class tDHCPv4MessageOpCode : std::uint8_t { docBootRequest, docBootReply };
using enum tDHCPv4MessageOpCode;
template <>
inline constexpr std::size_t kEnumCount<tDHCPv4MessageOpCode> = 2;

enum class tDHCPv4Flag : std::uint8_t { dfUnicast, dfBroadcast };
using enum tDHCPv4Flag;
template <>
inline constexpr std::size_t kEnumCount<tDHCPv4Flag> = 2;

// Option 53 values 1 to 8 map to Discover, Offer, Request, Decline, Acknowledge, NACK,
// Release and Inform.
enum class tDHCPv4MessageType : std::uint8_t {
  dmtNone,
  dmtDiscover,
  dmtOffer,
  dmtRequest,
  dmtAcknowledge,
  dmtNACK,
  dmtDecline,
  dmtRelease,
  dmtInform
};
using enum tDHCPv4MessageType;
template <>
inline constexpr std::size_t kEnumCount<tDHCPv4MessageType> = 9;

enum class tDHCPOptionOverload : std::uint8_t { dooNone, dooBootFile, dooServername, dooBoth };
using enum tDHCPOptionOverload;
template <>
inline constexpr std::size_t kEnumCount<tDHCPOptionOverload> = 4;

enum class tDHCPOptionSIPServerEncoding : std::uint8_t { dssFQDNList, dssIPList };
using enum tDHCPOptionSIPServerEncoding;
template <>
inline constexpr std::size_t kEnumCount<tDHCPOptionSIPServerEncoding> = 2;

// IPv4 addresses stored one after another, 4 bytes each (a trailing part of an address is not
// one); a view of the frame.
class tDHCPv4AddressList {
public:
  tDHCPv4AddressList() = default;
  explicit tDHCPv4AddressList(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes.first(bytes.size() / 4 * 4)) {}

  std::size_t size() const noexcept { return bytes_.size() / 4; }
  bool empty() const noexcept { return bytes_.empty(); }
  // Address index (from 0) with prefix length 32; the caller keeps index below size().
  tIPv4Address operator[](std::size_t index) const noexcept;
  // The first address, or 0.0.0.0/32 for an empty list.
  tIPv4Address first() const noexcept { return empty() ? tIPv4Address{} : (*this)[0]; }
  // The addresses' bytes in the frame.
  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

private:
  std::span<const std::uint8_t> bytes_;
};

// The 10 bytes after a 6-byte MAC address in the 16-byte client hardware address field.
using tDHCPv4MACPAdding = std::array<std::uint8_t, 10>;

// The most names an option's name list keeps.
inline constexpr std::size_t kDHCPv4MaxNames = 10;
// The two options of one byte: padding and the end of the list.
inline constexpr std::uint8_t kDHCPOptionPad = 0;
inline constexpr std::uint8_t kDHCPOptionEnd = 255;

// One option as walked. Which fields hold values depends on the code (see dhcp_parser.cpp);
// Value holds the data of the options that keep raw bytes (81's flag and code bytes, and any
// option shorter than its code needs).
struct tDHCPv4OptionHdr {
  std::uint32_t Offset = 0;  // of the code byte, from the frame's first byte
  std::uint8_t Code = 0;
  std::uint8_t Length = 0;
  std::uint8_t addresscount = 0;
  tDHCPv4AddressList addresslist;
  tMACAddress MACAddress;
  std::uint64_t number64 = 0;
  std::uint16_t numberword = 0;
  std::uint32_t numberlongword = 0;
  std::int32_t numberint = 0;
  std::uint8_t numberbyte = 0;
  std::string_view text;
  std::uint8_t FQDNCount = 0;
  std::vector<tFQDN> FQDNList;
  std::span<const std::uint8_t> Value;
  std::span<const std::uint8_t> ParamReqList;
  tDHCPOptionSIPServerEncoding SIPSrvEncoding = dssFQDNList;

  void initialize() noexcept;
};

using tDHCPv4OptionList = tInlineList<tDHCPv4OptionHdr, 16>;

class tDHCPv4Parser final : public tFrameParser {
public:
  // sectionLength: the bytes from the header's start that belong to the message.
  tDHCPv4Parser(std::span<const std::uint8_t> frameData, std::uint32_t frameOffset, std::uint32_t sectionLength,
                std::uint32_t wireLength, std::uint64_t frameIndex) noexcept
      : tFrameParser(frameData, frameOffset, wireLength, frameIndex), sectionLength_(sectionLength) {}

  std::uint32_t SectionLength() const noexcept { return sectionLength_; }
  // The first byte after the section inside the captured bytes.
  std::uint32_t LastOffset() const noexcept { return lastOffset_; }

  tDHCPv4MessageOpCode MessageOpCode() const noexcept { return opCode_; }
  std::uint8_t HardwareAddressType() const noexcept { return hwType_; }
  std::uint8_t HardwareAddressLength() const noexcept { return hwLength_; }
  std::uint8_t Hops() const noexcept { return hops_; }
  std::uint32_t TransactionID() const noexcept { return transactionId_; }
  std::uint16_t Seconds() const noexcept { return seconds_; }
  tDHCPv4Flag Flags() const noexcept { return flags_; }
  const tIPv4Address& ClientIPAddress() const noexcept { return clientIP_; }
  const tIPv4Address& YourClientIPAddress() const noexcept { return yourIP_; }
  const tIPv4Address& ServerIPAddress() const noexcept { return serverIP_; }
  const tIPv4Address& RelayIPAddress() const noexcept { return relayIP_; }
  const tMACAddress& ClientHWAddress() const noexcept { return clientHW_; }
  const tDHCPv4MACPAdding& ClientHWPadding() const noexcept { return clientHWPadding_; }
  std::string_view ServerHostName() const noexcept { return serverHostName_; }
  std::string_view BootFileName() const noexcept { return bootFileName_; }
  std::uint32_t MagicCookie() const noexcept { return magicCookie_; }

  tDHCPv4MessageType DHCPMessageType() const noexcept { return messageType_; }
  const tMACAddress& DHCPClientIdentifier() const noexcept { return clientIdentifier_; }
  const tIPv4Address& DHCPServerIdentifier() const noexcept { return serverIdentifier_; }
  const tIPv4Address& DHCPSubnetMask() const noexcept { return subnetMask_; }
  const tFQDN& DHCPHostName() const noexcept { return hostName_; }
  const tFQDN& DHCPDomainName() const noexcept { return domainName_; }
  const tIPv4Address& DHCPRequestedIPAddress() const noexcept { return requestedIP_; }
  std::uint32_t DHCPLeaseTime() const noexcept { return leaseTime_; }
  const tIPv4Address& DHCPRouter() const noexcept { return router_; }
  const tDHCPv4AddressList& DHCPNameServers() const noexcept { return nameServers_; }
  const tDHCPv4AddressList& DHCPNTPServers() const noexcept { return ntpServers_; }
  tDHCPOptionOverload DHCPOptionOverload() const noexcept { return overload_; }
  std::string_view DHCPOptionalMessage() const noexcept { return optionalMessage_; }
  std::uint16_t DHCPMaxMessageSize() const noexcept { return maxMessageSize_; }
  const tDHCPv4OptionList& OptionList() const noexcept { return options_; }
  std::uint32_t PaddingSize() const noexcept { return paddingSize_; }

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  // Walks the options from the absolute offset start; returns the bytes walked.
  std::uint32_t WalkOptions(std::uint32_t start);
  // Decodes the data of option (code and length set) at data; false when its length is below
  // what its code needs.
  bool DecodeOption(tDHCPv4OptionHdr& option, std::span<const std::uint8_t> data);
  // Reads up to kDHCPv4MaxNames wire-format names from data into option's name list.
  void ReadNames(tDHCPv4OptionHdr& option, std::span<const std::uint8_t> data, std::uint32_t dataOffset);

  std::uint32_t sectionLength_ = 0;
  std::uint32_t lastOffset_ = 0;
  tDHCPv4MessageOpCode opCode_ = docBootRequest;
  std::uint8_t hwType_ = 0;
  std::uint8_t hwLength_ = 0;
  std::uint8_t hops_ = 0;
  std::uint32_t transactionId_ = 0;
  std::uint16_t seconds_ = 0;
  tDHCPv4Flag flags_ = dfUnicast;
  tIPv4Address clientIP_;
  tIPv4Address yourIP_;
  tIPv4Address serverIP_;
  tIPv4Address relayIP_;
  tMACAddress clientHW_;
  tDHCPv4MACPAdding clientHWPadding_{};
  std::string_view serverHostName_;
  std::string_view bootFileName_;
  std::uint32_t magicCookie_ = 0;
  tDHCPv4MessageType messageType_ = dmtNone;
  tMACAddress clientIdentifier_;
  tIPv4Address serverIdentifier_;
  tIPv4Address subnetMask_;
  tFQDN hostName_;
  tFQDN domainName_;
  tIPv4Address requestedIP_;
  std::uint32_t leaseTime_ = 0;
  tIPv4Address router_;
  tDHCPv4AddressList nameServers_;
  tDHCPv4AddressList ntpServers_;
  tDHCPOptionOverload overload_ = dooNone;
  std::string_view optionalMessage_;
  std::uint16_t maxMessageSize_ = 0;
  tDHCPv4OptionList options_;
  std::uint32_t paddingSize_ = 0;
};

}  // namespace vvd
