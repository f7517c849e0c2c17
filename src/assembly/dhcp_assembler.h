#pragma once
// The DHCPv4 (BOOTP) assembler: the fixed 240-byte part with the magic cookie, the options and
// the padding after them. Nothing is computed but the size.
//
// Bytes the fields do not cover are written as parsed: reserved flag bits, the client hardware
// address field beyond six bytes, server and file name fields that were not changed (they may
// hold options under option overload), the bodies of options without a layout of their own,
// options the parser does not keep, and the padding. Every body is written inside its option:
// a text or name list longer than the option is cut, a shorter one is followed by zeros.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assembly/frame_assembler.h"
#include "base/domain_names.h"
#include "base/ip_address.h"
#include "base/mac_address.h"
#include "parser/dhcp_parser.h"

namespace vvd {

// One option of the assembler; its values are its own (no view of a frame).
struct tDHCPv4AssemblerOption {
  std::uint8_t Code = 0;
  std::uint8_t Length = 0;  // of the data (codes 0 and 255 have none)
  std::uint8_t addresscount = 0;
  std::vector<tIPv4Address> addresslist;
  tMACAddress MACAddress;
  std::uint64_t number64 = 0;
  std::uint16_t numberword = 0;
  std::uint32_t numberlongword = 0;
  std::int32_t numberint = 0;
  std::uint8_t numberbyte = 0;
  std::string text;
  std::uint8_t FQDNCount = 0;
  std::vector<tFQDN> FQDNList;
  std::vector<std::uint8_t> Value;
  std::vector<std::uint8_t> ParamReqList;
  tDHCPOptionSIPServerEncoding SIPSrvEncoding = dssFQDNList;
  // An option too short for its code's values: its bytes are written as they were.
  bool KeptAsIs = false;
  // Where the option's code byte lay in the parsed message; 0 for an added option.
  std::uint32_t RawOffset = 0;

  // The option's values from a parsed option (offset: the message's first byte in the frame).
  void copyFrom(const tDHCPv4OptionHdr& option, std::uint32_t messageOffset);
};

class tDHCPv4Assembler final : public tFrameAssembler {
public:
  tDHCPv4MessageOpCode MessageOpCode() const noexcept { return messagetype_; }
  void setMessageOpCode(tDHCPv4MessageOpCode value) noexcept { messagetype_ = value; }
  std::uint8_t HardwareAddressType() const noexcept { return hwtype_; }
  void setHardwareAddressType(std::uint8_t value) noexcept { hwtype_ = value; }
  std::uint8_t HardwareAddressLength() const noexcept { return hwlength_; }
  void setHardwareAddressLength(std::uint8_t value) noexcept { hwlength_ = value; }
  std::uint8_t Hops() const noexcept { return hops_; }
  void setHops(std::uint8_t value) noexcept { hops_ = value; }
  std::uint32_t TransactionID() const noexcept { return transactionid_; }
  void setTransactionID(std::uint32_t value) noexcept { transactionid_ = value; }
  std::uint16_t Seconds() const noexcept { return seconds_; }
  void setSeconds(std::uint16_t value) noexcept { seconds_ = value; }
  tDHCPv4Flag Flags() const noexcept { return flags_; }
  void setFlags(tDHCPv4Flag value) noexcept { flags_ = value; }
  const tIPv4Address& ClientIPAddress() const noexcept { return clientip_; }
  void setClientIPAddress(const tIPv4Address& value) noexcept { clientip_ = value; }
  const tIPv4Address& YourClientIPAddress() const noexcept { return yourip_; }
  void setYourClientIPAddress(const tIPv4Address& value) noexcept { yourip_ = value; }
  const tIPv4Address& ServerIPAddress() const noexcept { return serverip_; }
  void setServerIPAddress(const tIPv4Address& value) noexcept { serverip_ = value; }
  const tIPv4Address& RelayIPAddress() const noexcept { return relayip_; }
  void setRelayIPAddress(const tIPv4Address& value) noexcept { relayip_ = value; }
  const tMACAddress& ClientHWAddress() const noexcept { return clienthw_; }
  void setClientHWAddress(const tMACAddress& value) noexcept { clienthw_ = value; }
  const tDHCPv4MACPAdding& ClientHWPadding() const noexcept { return clienthwpadding_; }
  // At most 63 (127) characters are written, one byte each, the rest of the field zero.
  const std::string& ServerHostName() const noexcept { return serverhostname_; }
  void setServerHostName(std::string value) { serverhostname_ = std::move(value); }
  const std::string& BootFileName() const noexcept { return bootfilename_; }
  void setBootFileName(std::string value) { bootfilename_ = std::move(value); }
  std::uint32_t MagicCookie() const noexcept { return magiccookie_; }
  void setMagicCookie(std::uint32_t value) noexcept { magiccookie_ = value; }
  std::vector<tDHCPv4AssemblerOption>& OptionList() noexcept { return options_; }
  const std::vector<tDHCPv4AssemblerOption>& OptionList() const noexcept { return options_; }
  void AddDHCPOption(const tDHCPv4AssemblerOption& Option) { options_.push_back(Option); }
  // Bytes after the options.
  std::uint32_t PaddingSize() const noexcept { return padsize_; }
  // The server name (or boot file) field of a parsed message whose option 52 moved options
  // into it: its bytes as they will be written (while the field's text is left empty), so
  // the options there can be rewritten in place. Empty when the field holds no options.
  std::span<std::uint8_t> OverloadedField(bool bootFile) noexcept;
  // The bytes of a parsed message from its options on, as they will be written where no field
  // of OptionList is written over them (options the parser does not decode, an option's bytes
  // beyond its fields), so they can be rewritten in place. Empty for a message made anew.
  std::span<std::uint8_t> OptionsField() noexcept;
  // The data bytes of option index (in OptionList) as parsed, which are written under its
  // fields: changed here, bytes no field holds (a client identifier longer than a type and a
  // MAC address) change in the output. Empty for an added option.
  std::span<std::uint8_t> OptionData(std::size_t index) noexcept;

  void CopyFromParser(const tDHCPv4Parser& Parser);

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  std::span<const std::uint8_t> rawAt(std::uint64_t offset, std::uint64_t length) const noexcept;
  void writeOption(ByteWriter option, std::size_t index) const;

  tDHCPv4MessageOpCode messagetype_ = docBootRequest;
  tDHCPv4MessageOpCode parsedmessagetype_ = docBootRequest;  // an op byte other than 1 and 2 stays
  std::uint8_t hwtype_ = 0;
  std::uint8_t hwlength_ = 0;
  std::uint8_t hops_ = 0;
  std::uint32_t transactionid_ = 0;
  std::uint16_t seconds_ = 0;
  bool secondslittleendian_ = false;  // the parsed field was little-endian
  tDHCPv4Flag flags_ = dfUnicast;
  tIPv4Address clientip_;
  tIPv4Address yourip_;
  tIPv4Address serverip_;
  tIPv4Address relayip_;
  tMACAddress clienthw_;
  tDHCPv4MACPAdding clienthwpadding_{};
  std::string serverhostname_;
  std::string bootfilename_;
  std::string parsedserverhostname_;
  tDHCPOptionOverload parsedoverload_ = dooNone;
  std::string parsedbootfilename_;
  std::uint32_t magiccookie_ = 0;
  std::vector<tDHCPv4AssemblerOption> options_;
  // The options as parsed: a text or name list not changed is not written again (the parser
  // keeps what it can read; written anew it might differ from the bytes).
  std::vector<tDHCPv4AssemblerOption> parsedoptions_;
  std::uint32_t optionlen_ = 0;
  std::uint32_t padsize_ = 0;
  // The message as parsed; where the walked options end in it.
  std::vector<std::uint8_t> raw_;
  std::uint32_t optionsend_ = 0;
};

}  // namespace vvd
