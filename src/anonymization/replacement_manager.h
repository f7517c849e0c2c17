#pragma once
// The replacement manager: the mapping service of one anonymisation run. For every identifier
// the frame sanitising meets (MAC, IPv4 and IPv6 addresses, VLAN ids, ports and sockets, IP
// identifications, MPLS labels, strings and SSIDs, GUIDs, host names) it answers with one
// replacement that stays the same for the whole run, across all input files, and across runs
// when the replacement database file is kept; two originals never get one generated
// replacement.
//
// Every rule follows one order: memory cache → replacement database (pairs configured for the
// task, pairs stored earlier in the run or by an earlier run) → a class or range that is never
// replaced → a new random value, which is stored → otherwise the original or a zero value
// (the black marker), which is not stored. Lookups that find nothing answer the zero value of
// their kind (00:00:00:00:00:00, 0.0.0.0, ::), so a stored pair with that replacement reads as
// not found.
//
// Speed: every answer for a MAC, IPv4 or IPv6 address is kept in a flat hash map in memory,
// also the answers that are not stored (kept classes, black markers, subnet mappings), so an
// address seen before costs one hash probe and never a query. VLAN ids, ports, sockets, MPLS
// labels, strings and host names keep their answers in memory too; IP identifications are
// answered from the database's own memory mirror. Nothing is removed from these caches during a run.
//
// Random values come from the manager's one generator (seeded from the clock unless the
// creator passes one), never from the process-wide one, so a test with a seeded generator
// sees the same replacements every time. Generators of MAC, IPv4, IPv6 addresses and IPv6
// prefixes try at most ten candidates (a warning for each retry) and then raise Error
// "...repeated more than 10 times. Something isn't right."; VLAN ids, ports, IP
// identifications and MPLS labels search the free values in order after their random tries
// and raise only when none is left.
//
// One thread uses a manager; the task processors of a run borrow it one after another.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "anonymization/anonymize_parameters.h"
#include "anonymization/replacement_database.h"
#include "anonymization/replacement_origins.h"
#include "anonymization/subnet_replacement.h"
#include "base/base_records.h"
#include "base/domain_names.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "base/random.h"
#include "base/sockets.h"
#include "base/tcp_values.h"

namespace vvd {

class tReplacementManager {
public:
  // Opens the replacement database of dbFile (see tReplacementDatabase for where it lies and
  // whether it is wiped or kept) and stores the pairs configured in the parameters. random is
  // the run's generator; null makes one seeded from the clock. Throws what the database throws,
  // or Error for a configured list that maps one original to two different replacements while
  // the database is wiped at start; nothing is left open then.
  tReplacementManager(const std::string& dbFile, const tAnonymizeParameters& parameters,
                      std::unique_ptr<tRandomSource> random = nullptr);
  // Closes as Close does; errors are logged, not raised.
  ~tReplacementManager();
  tReplacementManager(const tReplacementManager&) = delete;
  tReplacementManager& operator=(const tReplacementManager&) = delete;

  // Commits what is stored, closes the database and deletes its file unless it is kept.
  // Nothing but the destructor may be called afterwards.
  void Close();
  // Commits the pairs stored so far (a kept file then holds them even if the run breaks off).
  void Commit();

  // The manager's own copy of the task's parameters.
  const tAnonymizeParameters& Parameters() const noexcept { return parameters_; }
  // The run's random generator, for every other random value of the run.
  tRandomSource& Random() noexcept { return *random_; }
  tReplacementDatabase& Database() noexcept { return *database_; }

  // Rows of rdb_vlanids, rdb_ethernet, rdb_ipv4, rdb_ipv6.
  std::int64_t VLANCount();
  std::int64_t MACCount();
  std::int64_t IPv4Count();
  std::int64_t IPv6Count();
  // The configured subnets, and for IPv6 also the prefixes generated during the run.
  tIPv4SubnetHandler& IPv4SubnetManager() noexcept { return ipv4Subnets_; }
  tIPv6SubnetHandler& IPv6SubnetManager() noexcept { return ipv6Subnets_; }

  // ---- Addresses ----------------------------------------------------------------------------
  // The replacement of a MAC address. Force randomises even when the parameters do not ask
  // for it (the MAC inside an EUI-64 interface id).
  tMACAddress getReplacementForAddress(const tMACAddress& MAC, bool Force = false);
  // The stored replacement only; 00:00:00:00:00:00 when there is none.
  tMACAddress getMACReplacementFromDB(const tMACAddress& MAC);
  tIPv4Address getReplacementForAddress(const tIPv4Address& IPAddress);
  tIPv6Address getReplacementForAddress(const tIPv6Address& IPAddress);

  // ---- Ports, identifiers and names -----------------------------------------------------------
  std::uint16_t getReplacementForVLAN(std::uint16_t OldVLAN);
  // Protocol 6 (TCP) or 17 (UDP); any other protocol keeps its ports.
  std::uint16_t getReplacementForPort(std::uint8_t Protocol, std::uint16_t OldPort);
  // A configured socket replacement; the empty socket (0.0.0.0 or ::, port 0) when there is
  // none. Nothing is generated.
  tIPv4Socket getReplacementForSocket(std::uint8_t Protocol, const tIPv4Socket& OldSocket);
  tIPv6Socket getReplacementForSocket(std::uint8_t Protocol, const tIPv6Socket& OldSocket);
  // Unique per address pair (the pair is normalised first, so both directions share them).
  std::uint16_t getReplacementForIPID(std::uint16_t OldIPID, const tIPv4SocketPair& OldSocketPair);
  std::uint16_t getReplacementForIPID(std::uint16_t OldIPID, const tIPv6SocketPair& OldSocketPair);
  // A label from 16 up, below the configured maximum, which doubles as labels run out (never
  // above 0xFFFFF).
  std::uint32_t getReplacementForMPLSLabel(std::uint32_t OldLabel);
  // The stored replacement, -1 when none (of any origin with ioAny).
  std::int64_t getReplacementForInteger(std::int64_t OldInteger, tIntegerOriginType Origin);
  // The stored replacement of the text; "" when none, except for SSIDs, which are numbered.
  std::string getReplacementForString(std::string_view OldString, tStringOriginType Origin);
  // The stored replacement; the all-zero GUID when none (the caller then makes and stores one).
  Guid getReplacementForGUID(const Guid& OldGuid);
  tFQDN getReplacementForFQDN(const tFQDN& OldFQDN);

  // Sequence-number deltas per TCP flow. The delta at a sequence number is the sum of the
  // deltas added at smaller sequence numbers; 0 for an unknown flow.
  void AddTCPSequenceDelta(const t5Tuple& Tuple, const tTCPSequence& TCPSequence, std::int32_t delta);
  std::int64_t getTCPSequenceDelta(const t5Tuple& Tuple, const tTCPSequence& TCPSequence);

  // ---- Storing pairs ---------------------------------------------------------------------------
  // Each stores one pair in the database and in the manager's memory. A second pair for an
  // original raises (Error, or the database's error for a pair stored by an earlier run).
  void AddReplacementPair(const tMACAddress& OldMAC, const tMACAddress& NewMAC);
  void AddReplacementPair(const tIPv4Address& OldIP, const tIPv4Address& NewIP);
  void AddReplacementPair(const tIPv6Address& OldIP, const tIPv6Address& NewIP);
  void AddReplacementPair(std::uint16_t OldVLAN, std::uint16_t NewVLAN);
  void AddReplacementPair(std::string_view OldString, std::string_view NewString, tStringOriginType Origin);
  void AddReplacementPair(const Guid& OldGUID, const Guid& NewGUID);
  // The pair is normalised first; its two addresses are stored with the ids.
  void AddReplacementPair(const tIPv4SocketPair& SocketPair, std::uint16_t OldIPID, std::uint16_t NewIPID);
  void AddReplacementPair(const tIPv6SocketPair& SocketPair, std::uint16_t OldIPID, std::uint16_t NewIPID);
  void AddReplacementPair(std::uint8_t Protocol, const tIPv4Socket& OldSocket, const tIPv4Socket& NewSocket);
  void AddReplacementPair(std::uint8_t Protocol, const tIPv6Socket& OldSocket, const tIPv6Socket& NewSocket);
  // A port pair for any address.
  void AddReplacementPair(std::uint8_t Protocol, std::uint16_t OldPort, std::uint16_t NewPort);
  void AddReplacementPair(const tFQDN& OldFQDN, const tFQDN& NewFQDN);
  void AddReplacementPair(std::int64_t OldInteger, std::int64_t NewInteger, tIntegerOriginType Origin);

private:
  struct Caches;
  struct ClassKeepingAddress;

  void TransferAddressesFromParameters();

  // Addresses
  std::optional<tMACAddress> LookupMACPair(const tMACAddress& mac);
  void RememberMACAnswer(const tMACAddress& mac, const tMACAddress& answer, bool alsoWhenForced);
  tMACAddress RandomMACCandidate(const tMACAddress& original);
  std::optional<tIPv6Address> LookupIPv6Pair(const tIPv6Address& address);
  void RememberIPv4Answer(const tIPv4Address& address, const tIPv4Address& answer);
  void RememberIPv6Answer(const tIPv6Address& address, const tIPv6Address& answer);
  tIPv4Address ReplaceInIPv4Subnet(const tIPv4Address& address, const tIPv4SubnetDefinition& subnet);
  tIPv4Address RandomIPv4Candidate(const tIPv4Address& original);
  bool IsKeptIPv4(const tIPv4Address& address) const noexcept;
  bool IsFreeIPv4Replacement(const tIPv4Address& candidate, const tIPv4Address& original) const;
  tIPv6Address PrefixAnswer(const tIPv6Address& address);
  tIPv6Address PrefixRule(const tIPv6Address& address);
  tIPv6Address SubnetRule(const tIPv6Address& address);
  ClassKeepingAddress ClassKeepingRandom(const tIPv6Address& original);
  tIPv6Address RandomIPv6();
  std::uint16_t AdjustedFirstWord(std::uint16_t originalFirstWord, std::uint16_t word);
  tIPv6Address RandomIPv6Candidate(const tIPv6Address& original, bool& randomLowBits);
  void AddSolicitedNodePair(const tIPv6Address& original, const tIPv6Address& replacement);
  void AddGeneratedPrefix(const tIPv6Address& network, const tIPv6Address& prefix);

  // Identifiers
  void RememberVLANAnswer(std::uint16_t original, std::uint16_t answer);
  void RememberPortAnswer(std::uint8_t protocol, std::uint16_t original, std::uint16_t answer);
  std::uint16_t RandomPort(std::uint8_t protocol, std::uint16_t original);
  std::uint16_t IPIDFor(std::uint16_t original, const tIPAddress& source, const tIPAddress& destination);
  void GrowMPLSRange() noexcept;
  const tStoredString* StringRow(std::string_view original);
  std::string NextSSIDName();
  std::string FQDNAnswer(const tFQDN& OldFQDN);

  tAnonymizeParameters parameters_;
  std::unique_ptr<tRandomSource> random_;
  std::unique_ptr<tReplacementDatabase> database_;
  tIPv4SubnetHandler ipv4Subnets_;
  tIPv6SubnetHandler ipv6Subnets_;
  // The replacement ranges of the configured subnets: random replacements never fall into
  // them, so no random address can equal a subnet mapping.
  tIPv4SubnetHandler ipv4ReplacementNets_;
  tIPv6SubnetHandler ipv6ReplacementNets_;
  std::unique_ptr<Caches> caches_;
  std::int64_t ssidIndex_ = 0;
  std::uint32_t mplsMaximum_ = 0;        // exclusive upper bound of new labels
  std::int64_t mplsReplacementCount_ = 0;  // stored MPLS pairs, this run's and earlier ones
};

}  // namespace vvd
