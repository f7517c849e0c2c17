#pragma once
// Assemblers of UDP application protocols whose addresses and identifiers a rebuild may
// change: the NetFlow version 5 export, the HSRP message and the RTPS message. They write what
// they hold and derive only their sizes (and the NetFlow record count); bytes no field holds
// (reserved bytes, undecoded RTPS submessage bodies, bytes after the last whole submessage)
// are written as parsed.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "assembly/frame_assembler.h"
#include "base/inline_list.h"
#include "base/ip_address.h"
#include "parser/service_parsers.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// NetFlow version 5

class tNetFlowAssembler final : public tFrameAssembler {
public:
  std::uint16_t Version() const noexcept { return version_; }
  // Only version 5 can be written: any other fails with "cannot handle netflow versions other
  // than 5, sorry (tNetFlowAssembler.SetNetFlowVersion)".
  void setVersion(std::uint16_t value);
  tNetFlowV5Header& NetFlowV5Header() noexcept { return header_; }
  const tNetFlowV5Header& NetFlowV5Header() const noexcept { return header_; }
  tNetFlowV5Array& NetFlowV5Records() noexcept { return records_; }
  const tNetFlowV5Array& NetFlowV5Records() const noexcept { return records_; }

  // The version (failing as setVersion for another), the header and every record.
  void CopyFromParser(const tNetFlowParser& Parser);

protected:
  // Version 5: 24 + 48 per record; any other version 0 (nothing can be written).
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  std::uint16_t version_ = 0;
  tNetFlowV5Header header_;
  tNetFlowV5Array records_;
  // The export as parsed (header and records), and how many records it held: while the list
  // keeps that many the header's count is written as parsed, else the number of records.
  std::vector<std::uint8_t> raw_;
  std::size_t parsedrecords_ = 0;
  bool parsed_ = false;
};

// ---------------------------------------------------------------------------------------------
// HSRP

class tHSRPAssembler final : public tFrameAssembler {
public:
  // Version 0, op code and state unknown, the default authentication data.
  tHSRPAssembler() noexcept;

  std::uint8_t Version() const noexcept { return version_; }
  void setVersion(std::uint8_t value) noexcept { version_ = value; }
  tHSRPOpCode OpCode() const noexcept { return opcode_; }
  void setOpCode(tHSRPOpCode value) noexcept { opcode_ = value; }
  tHSRPState State() const noexcept { return state_; }
  void setState(tHSRPState value) noexcept { state_ = value; }
  std::uint8_t HelloTime() const noexcept { return hellotime_; }
  void setHelloTime(std::uint8_t value) noexcept { hellotime_ = value; }
  std::uint8_t HoldTime() const noexcept { return holdtime_; }
  void setHoldTime(std::uint8_t value) noexcept { holdtime_ = value; }
  std::uint8_t Priority() const noexcept { return priority_; }
  void setPriority(std::uint8_t value) noexcept { priority_ = value; }
  std::uint8_t Group() const noexcept { return group_; }
  void setGroup(std::uint8_t value) noexcept { group_ = value; }
  const tHSRPAuthData& AuthData() const noexcept { return authdata_; }
  void setAuthData(const tHSRPAuthData& value) noexcept { authdata_ = value; }
  const tIPv4Address& VirtualIP() const noexcept { return virtualip_; }
  void setVirtualIP(const tIPv4Address& value) noexcept { virtualip_ = value; }
  std::uint16_t AdvTLVType() const noexcept { return advtlvtype_; }
  std::uint16_t AdvTLVLength() const noexcept { return advtlvlength_; }
  std::uint16_t AdvActiveGroupCount() const noexcept { return advactive_; }
  std::uint16_t AdvPassiveGroupCount() const noexcept { return advpassive_; }

  void CopyFromParser(const tHSRPParser& Parser);

protected:
  // 16 for an advertisement, 20 for the other op codes.
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  std::uint8_t version_ = 0;
  tHSRPOpCode opcode_ = hoUnknown;
  tHSRPState state_ = hsUnknown;
  std::uint8_t hellotime_ = 0;
  std::uint8_t holdtime_ = 0;
  std::uint8_t priority_ = 0;
  std::uint8_t group_ = 0;
  tHSRPAuthData authdata_{};
  tIPv4Address virtualip_;
  std::uint16_t advtlvtype_ = 0;
  std::uint16_t advtlvlength_ = 0;
  std::uint16_t advactive_ = 0;
  std::uint16_t advpassive_ = 0;
  // The message as parsed; a state the parser could not name is written as its byte.
  std::array<std::uint8_t, 20> raw_{};
  std::uint8_t rawlength_ = 0;
  tHSRPState parsedstate_ = hsUnknown;
};

// ---------------------------------------------------------------------------------------------
// RTPS

class tRTPSAssembler final : public tFrameAssembler {
public:
  std::uint8_t MajorVersion() const noexcept { return majorversion_; }
  void setMajorVersion(std::uint8_t value) noexcept { majorversion_ = value; }
  std::uint8_t MinorVersion() const noexcept { return minorversion_; }
  void setMinorVersion(std::uint8_t value) noexcept { minorversion_ = value; }
  std::uint16_t VendorID() const noexcept { return vendorid_; }
  void setVendorID(std::uint16_t value) noexcept { vendorid_ = value; }
  std::uint32_t GUIDHostID() const noexcept { return guidhostid_; }
  void setGUIDHostID(std::uint32_t value) noexcept { guidhostid_ = value; }
  std::uint32_t GUIDAppID() const noexcept { return guidappid_; }
  void setGUIDAppID(std::uint32_t value) noexcept { guidappid_ = value; }
  std::uint32_t GUIDCounter() const noexcept { return guidcounter_; }
  void setGUIDCounter(std::uint32_t value) noexcept { guidcounter_ = value; }
  bool IsPing() const noexcept { return isping_; }
  void setIsPing(bool value) noexcept { isping_ = value; }
  // The submessages. Their byte views (data, Data, the parameters' Data) point into bytes the
  // assembler holds, or into bytes the caller keeps until the assembly is written.
  tRTPSSubMessageList& SubMessages() noexcept { return submessages_; }
  const tRTPSSubMessageList& SubMessages() const noexcept { return submessages_; }
  void AddSubMessage(const tRTPSSubMessage& SubMessage);

  // Versions, vendor, the GUID parts and the ping mark; unless a ping, every submessage.
  void CopyFromParser(const tRTPSParser& Parser);

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  void writeSubMessage(ByteWriter sub, std::size_t index) const;

  std::uint8_t majorversion_ = 0;
  std::uint8_t minorversion_ = 0;
  std::uint16_t vendorid_ = 0;
  std::uint32_t guidhostid_ = 0;
  std::uint32_t guidappid_ = 0;
  std::uint32_t guidcounter_ = 0;
  tRTPSSubMessageList submessages_;
  bool isping_ = false;
  // The message as parsed, each submessage's offset in it (0 for an added one), and where the
  // bytes after the last whole submessage begin.
  std::vector<std::uint8_t> raw_;
  tInlineList<std::uint32_t, 4> suboffsets_;
  std::uint32_t tailoffset_ = 0;
  bool cut_ = false;  // shorter than its header: written as captured
};

}  // namespace vvd
