// The replacement database kept between anonymisation runs, from arbitrary bytes written as the
// kept file: it is opened as a run with "keep the database" opens it, every stored original (at
// most 32 of each table) is looked up as the replacement manager looks it up, a new pair of each
// kind is added where the file leaves room, the run is closed (its pairs committed into the
// file), and a second run opens the file again.
//
// No crash, no hang, no error but our own and the database's (a damaged kept file is refused
// when the first run opens it); a stored replacement that is found counts as used (a NULL one
// reads as empty); a new pair is found by the run that added it and, after the close, by the
// next run, as every pair found before; the next run raises no error at all.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "anonymization/anonymize_parameters.h"
#include "anonymization/replacement_database.h"
#include "base/domain_names.h"
#include "base/errors.h"
#include "database/sqlite.h"
#include "fuzz_support.h"

namespace {

using namespace vvd;
using fuzz::Check;

constexpr int kRowsPerTable = 32;

// The original values stored in the file, read before a run opens it.
struct StoredOriginals {
  std::vector<std::string> macs, ipv6, names, strings;
  std::vector<std::int64_t> vlans, ipv4, tcpPorts, udpPorts, integers;
};

template <typename T>
std::vector<T> Column(db::Connection& database, const char* sql) {
  std::vector<T> values;
  try {
    db::Statement query = database.prepare(sql);
    while (values.size() < kRowsPerTable && query.step()) {
      if constexpr (std::is_same_v<T, std::string>) values.push_back(query.getText(0));
      else values.push_back(query.getInt64(0));
    }
  } catch (const db::DatabaseError&) {
  }
  return values;
}

StoredOriginals ReadOriginals(const std::string& path) {
  StoredOriginals stored;
  try {
    db::Connection database(path, db::OpenMode::ReadOnly);
    stored.macs = Column<std::string>(database, "SELECT originalmac FROM rdb_ethernet;");
    stored.ipv6 = Column<std::string>(database, "SELECT originalip FROM rdb_ipv6;");
    stored.names = Column<std::string>(database, "SELECT originalfqdn FROM rdb_nameresolution;");
    stored.strings = Column<std::string>(database, "SELECT original FROM rdb_pcapngstrings;");
    stored.vlans = Column<std::int64_t>(database, "SELECT originalvlanid FROM rdb_vlanids;");
    stored.ipv4 = Column<std::int64_t>(database, "SELECT originalip FROM rdb_ipv4;");
    stored.tcpPorts = Column<std::int64_t>(database, "SELECT originalport FROM rdb_tcpports;");
    stored.udpPorts = Column<std::int64_t>(database, "SELECT originalport FROM rdb_udpports;");
    stored.integers = Column<std::int64_t>(database, "SELECT original FROM rdb_genericintegers;");
  } catch (const db::DatabaseError&) {
  }
  return stored;
}

tMACAddress MAC(std::string_view text) {
  tMACAddress mac;
  mac.setfromString(text, ":");
  return mac;
}

tIPv4Address IPv4(std::uint32_t value) {
  tIPv4Address address;
  address.ValueAsLong = value;
  return address;
}

tIPv6Address IPv6(std::string_view text) {
  tIPv6Address address;
  address.setValueFromString(text, 64);
  return address;
}

// What a lookup found, as text ("-" for nothing): the runs' findings compared.
template <typename T, typename Text>
std::string Seen(const std::optional<T>& value, Text&& text) {
  return value ? text(*value) : std::string("-");
}

std::vector<std::string> LookUp(tReplacementDatabase& database, const StoredOriginals& stored) {
  std::vector<std::string> found;
  for (const std::string& text : stored.macs) {
    const std::optional<tMACAddress> replacement = database.FindMAC(MAC(text));
    Check(!replacement || database.IsMACReplacementUsed(*replacement));
    found.push_back(Seen(replacement, [](const tMACAddress& mac) { return mac.asString(); }));
  }
  for (const std::int64_t id : stored.vlans) {
    const std::optional<std::uint16_t> replacement = database.FindVLAN(static_cast<std::uint16_t>(id));
    Check(!replacement || database.IsVLANReplacementUsed(*replacement));
    found.push_back(Seen(replacement, [](std::uint16_t value) { return std::to_string(value); }));
  }
  for (const std::int64_t value : stored.ipv4) {
    const std::optional<tIPv4Address> replacement = database.FindIPv4(IPv4(static_cast<std::uint32_t>(value)));
    Check(!replacement || database.IsIPv4ReplacementUsed(*replacement));
    found.push_back(Seen(replacement, [](const tIPv4Address& address) { return address.ValueAsString(); }));
  }
  for (const std::string& text : stored.ipv6) {
    const std::optional<tIPv6Address> replacement = database.FindIPv6(IPv6(text));
    Check(!replacement || database.IsIPv6ReplacementUsed(*replacement));
    found.push_back(Seen(replacement, [](const tIPv6Address& address) { return address.getExpandedValue(); }));
  }
  for (const auto& [protocol, ports] :
       {std::pair{kProtocolTCP, &stored.tcpPorts}, std::pair{kProtocolUDP, &stored.udpPorts}}) {
    for (const std::int64_t port : *ports) {
      const auto original = static_cast<std::uint16_t>(port);
      (void)database.HasPortRows(protocol, original);
      const std::optional<std::uint16_t> replacement = database.FindPort(protocol, original);
      Check(!replacement || database.IsPortReplacementUsed(protocol, *replacement));
      found.push_back(Seen(replacement, [](std::uint16_t value) { return std::to_string(value); }));
    }
  }
  for (const std::string& text : stored.strings) {
    const std::optional<tStoredString> row = database.FindStringRow(text);
    // A stored NULL reads as the empty text, which no replacement is.
    Check(!row || row->Replacement.empty() || database.IsStringReplacementUsed(row->Replacement));
    found.push_back(Seen(database.FindString(qtAny, text), [](const std::string& value) { return "=" + value; }));
  }
  for (const std::int64_t value : stored.integers) {
    (void)database.HasInteger(value);
    found.push_back(Seen(database.FindInteger(ioAny, value), [](std::int64_t v) { return std::to_string(v); }));
  }
  for (const std::string& text : stored.names) {
    tFQDN name;
    name.setFQDN(text);
    found.push_back(Seen(database.FindLongestStoredSuffix(name),
                         [](const tStoredNamePair& pair) { return pair.Original + "=" + pair.Replacement; }));
  }
  return found;
}

// The first value from `from` on that is neither a stored original nor, moved by `offset`, a
// used replacement: a new pair as the manager adds one.
template <typename Has, typename Used>
std::optional<std::uint32_t> FreeValue(std::uint32_t from, std::uint32_t offset, Has&& has, Used&& used) {
  for (std::uint32_t value = from; value < from + 64; ++value)
    if (!has(value) && !used(value + offset)) return value;
  return std::nullopt;
}

constexpr std::uint32_t kIPv4Offset = 0x01000000;
constexpr std::uint32_t kVLANOffset = 1000;

struct Added {
  std::optional<std::uint32_t> ipv4, vlan;
};

Added AddPairs(tReplacementDatabase& database) {
  Added added;
  added.ipv4 = FreeValue(
      0x0A000001, kIPv4Offset, [&](std::uint32_t v) { return database.HasIPv4(IPv4(v)); },
      [&](std::uint32_t v) { return database.IsIPv4ReplacementUsed(IPv4(v)); });
  if (added.ipv4) database.AddIPv4Pair(IPv4(*added.ipv4), IPv4(*added.ipv4 + kIPv4Offset));
  const auto vlan = [](std::uint32_t v) { return static_cast<std::uint16_t>(v); };
  added.vlan = FreeValue(
      100, kVLANOffset, [&](std::uint32_t v) { return database.HasVLAN(vlan(v)); },
      [&](std::uint32_t v) { return database.IsVLANReplacementUsed(vlan(v)); });
  if (added.vlan) database.AddVLANPair(vlan(*added.vlan), vlan(*added.vlan + kVLANOffset));
  return added;
}

void CheckAdded(tReplacementDatabase& database, const Added& added) {
  if (added.ipv4) {
    const std::optional<tIPv4Address> found = database.FindIPv4(IPv4(*added.ipv4));
    Check(found && found->ValueAsLong == *added.ipv4 + kIPv4Offset);
  }
  if (added.vlan) Check(database.FindVLAN(static_cast<std::uint16_t>(*added.vlan)) == *added.vlan + kVLANOffset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteRunFile("kept.rdb", data, size);
  std::error_code ignored;
  std::filesystem::remove(path + "-journal", ignored);
  const StoredOriginals stored = ReadOriginals(path);

  tAnonymizeParameters parameters;
  parameters.ReplacementDBUseDiskFile = true;
  parameters.ReplacementDBKeepDiskFile = true;
  parameters.ReplacementDBWipeOnStart = false;
  std::vector<std::string> first;
  Added added;
  try {
    tReplacementDatabase run(path, parameters, 3);
    first = LookUp(run, stored);
    added = AddPairs(run);
    CheckAdded(run, added);
    run.Close();
  } catch (const Error&) {
    return 0;  // a damaged kept file: the run reports it
  }
  // The first run checked the whole file when it opened it and committed its pairs: the next run
  // opens it, finds what the first found and closes it without any error. An error here is a
  // finding (a pair stored in a form its reader refuses, a file the close left damaged).
  try {
    tReplacementDatabase next(path, parameters, 3);
    CheckAdded(next, added);
    Check(LookUp(next, stored) == first);
    next.Close();
  } catch (const Error&) {
    Check(false);
  }
  return 0;
}
