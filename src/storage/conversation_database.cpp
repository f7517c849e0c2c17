// The nine conversation tables of one capture file: one writer and one reader per table. Each
// writer binds its columns in the order of its INSERT (the layer looks names up from where the
// last one was found), each reader checks every value before it enters a record.
#include "storage/conversation_database.h"

#include <array>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "base/errors.h"
#include "base/file_names.h"
#include "base/log.h"
#include "database/sqlite.h"
#include "storage/intel_db_tools.h"

namespace vvd {

namespace {

constexpr const char* kStoreRoutine = "tConversationStorage.StoreConversationsToDatabase";
constexpr const char* kLoadRoutine = "tConversationStorage.LoadConversationsFromDatabase";

// The common frame columns, in their order after the counters.
#define VVD_FRAME_COLUMNS                                                                                      \
  "FirstFrame", "LastFrame", "FirstFrameOffset", "LastFrameOffset", "FirstFrameTime", "FirstFrameTimeNano", \
      "LastFrameTime", "LastFrameTimeNano"
#define VVD_ENDPOINT_COUNTERS "FramesReceived", "FramesSent", "BytesReceived", "BytesSent"
#define VVD_CONVERSATION_COUNTERS "FramesSrcToDst", "FramesDstToSrc", "BytesSrcToDst", "BytesDstToSrc"

// "INSERT INTO Table (a,b) VALUES (:a,:b)": the columns in order, a parameter of the same name
// for each, no closing semicolon.
std::string InsertStatement(std::string_view Table, std::initializer_list<std::string_view> Columns) {
  std::string columns;
  std::string values;
  for (const std::string_view column : Columns) {
    if (!columns.empty()) {
      columns += ',';
      values += ',';
    }
    columns += column;
    values += ':';
    values += column;
  }
  return "INSERT INTO " + std::string(Table) + " (" + columns + ") VALUES (" + values + ")";
}

const std::string& MACEndpointsInsert() {
  static const std::string sql =
      InsertStatement("MACEndpoints", {"fileid", "MACAddress", VVD_ENDPOINT_COUNTERS, VVD_FRAME_COLUMNS, "FlagEthernet",
                                       "FlagARP", "Attributes", "InterfaceIDs"});
  return sql;
}
const std::string& MACConversationsInsert() {
  static const std::string sql =
      InsertStatement("MACConversations", {"fileid", "SourceMAC", "DestinationMAC", VVD_CONVERSATION_COUNTERS,
                                           VVD_FRAME_COLUMNS, "FlagEthernet", "FlagARP", "Attributes", "InterfaceIDs"});
  return sql;
}
const std::string& IPv4EndpointsInsert() {
  static const std::string sql = InsertStatement(
      "IPv4Endpoints", {"fileid", "IPAddress", VVD_ENDPOINT_COUNTERS, VVD_FRAME_COLUMNS, "TTL", "FlagARP", "FlagIPv4",
                        "FlagDNS", "FlagICMP", "FlagNRB", "Attributes", "InterfaceIDs"});
  return sql;
}
const std::string& IPv4ConversationsInsert() {
  static const std::string sql = InsertStatement(
      "IPv4Conversations", {"fileid", "SourceIP", "DestinationIP", VVD_CONVERSATION_COUNTERS, VVD_FRAME_COLUMNS,
                            "FlagARP", "FlagIPv4", "FlagDNS", "FlagICMP", "FlagNRB", "Attributes", "InterfaceIDs"});
  return sql;
}
const std::string& IPv6EndpointsInsert() {
  static const std::string sql =
      InsertStatement("IPv6Endpoints", {"fileid", "IPAddress", VVD_ENDPOINT_COUNTERS, VVD_FRAME_COLUMNS, "HopLimit",
                                        "FlagIPv6", "FlagDNS", "FlagICMP", "FlagNRB", "Attributes", "InterfaceIDs"});
  return sql;
}
const std::string& IPv6ConversationsInsert() {
  static const std::string sql = InsertStatement(
      "IPv6Conversations", {"fileid", "SourceIP", "DestinationIP", VVD_CONVERSATION_COUNTERS, VVD_FRAME_COLUMNS,
                            "FlagIPv6", "FlagDNS", "FlagICMP", "FlagNRB", "Attributes", "InterfaceIDs"});
  return sql;
}
const std::string& TCPConversationsInsert() {
  static const std::string sql = InsertStatement(
      "TCPConversations",
      {"fileid", "IPVersion", "SourceIP", "SourcePort", "DestinationIP", "DestinationPort", "ClientIP",
       VVD_CONVERSATION_COUNTERS, VVD_FRAME_COLUMNS, "SessionStatus", "SynFlagSeen", "FinFlagSeen", "RstFlagSeen",
       "TCPFlags", "InitialRTTns", "FlagIPv4", "FlagIPv6", "FlagICMP", "Attributes", "InterfaceIDs", "TunnelFlags",
       "MiscInfo"});
  return sql;
}
const std::string& UDPConversationsInsert() {
  static const std::string sql = InsertStatement(
      "UDPConversations", {"fileid", "IPVersion", "SourceIP", "SourcePort", "DestinationIP", "DestinationPort",
                           VVD_CONVERSATION_COUNTERS, VVD_FRAME_COLUMNS, "FlagIPv4", "FlagIPv6", "FlagICMP",
                           "Attributes", "InterfaceIDs", "TunnelFlags"});
  return sql;
}
const std::string& NameResolutionInsert() {
  static const std::string sql = InsertStatement(
      "NameResolution", {"fileid", "ipversion", "fqdn", "answertype", "answer", "ReplyCode", "FrameCount",
                         VVD_FRAME_COLUMNS, "QueryTypes", "FlagIsAnswer", "FlagQueryOnly", "FlagNRB", "FlagDNS",
                         "FlagNBNS", "FlagDHCP", "FlagExternalResearch", "InterfaceIDs"});
  return sql;
}

#undef VVD_FRAME_COLUMNS
#undef VVD_ENDPOINT_COUNTERS
#undef VVD_CONVERSATION_COUNTERS

// The tables in the order a store writes them; a store first empties them of the file's rows.
constexpr std::array<const char*, 9> kConversationTables = {
    "MACEndpoints",     "MACConversations", "IPv4Endpoints",    "IPv4Conversations", "IPv6Endpoints",
    "IPv6Conversations", "TCPConversations", "UDPConversations", "NameResolution"};

// ---------------------------------------------------------------------------------------------
// Writing

struct FramePositions {
  std::int64_t FirstFrame;
  std::int64_t LastFrame;
  std::int64_t FirstFrameOffset;
  std::int64_t LastFrameOffset;
  const tFrameTimeStamp& FirstFrameTime;
  const tFrameTimeStamp& LastFrameTime;
};

template <class Record>
FramePositions PositionsOf(const Record& R) {
  return {R.FirstFrame, R.LastFrame, R.FirstFrameOffset, R.LastFrameOffset, R.FirstFrameTime, R.LastFrameTime};
}
FramePositions PositionsOf(const tMACEndpoint& R) {
  return {R.FirstFrameIndex, R.LastFrameIndex, R.FirstFrameOffset, R.LastFrameOffset, R.FirstFrameTime,
          R.LastFrameTime};
}

void BindFrameColumns(db::Statement& Insert, const FramePositions& P) {
  Insert.bind("FirstFrame", P.FirstFrame)
      .bind("LastFrame", P.LastFrame)
      .bind("FirstFrameOffset", P.FirstFrameOffset)
      .bind("LastFrameOffset", P.LastFrameOffset)
      .bind("FirstFrameTime", P.FirstFrameTime.datetime)
      .bind("FirstFrameTimeNano", P.FirstFrameTime.nanoseconds)
      .bind("LastFrameTime", P.LastFrameTime.datetime)
      .bind("LastFrameTimeNano", P.LastFrameTime.nanoseconds);
}

template <class Record>
void BindEndpointCounters(db::Statement& Insert, const Record& R) {
  Insert.bind("FramesReceived", R.FramesReceived)
      .bind("FramesSent", R.FramesSent)
      .bind("BytesReceived", R.BytesReceived)
      .bind("BytesSent", R.BytesSent);
}

template <class Record>
void BindConversationCounters(db::Statement& Insert, const Record& R) {
  Insert.bind("FramesSrcToDst", R.FramesSrcToDst)
      .bind("FramesDstToSrc", R.FramesDstToSrc)
      .bind("BytesSrcToDst", R.BytesSrcToDst)
      .bind("BytesDstToSrc", R.BytesDstToSrc);
}

void BindFlags(db::Statement& Insert, tMarkerSet Markers, std::initializer_list<std::pair<const char*, tMarker>> Flags) {
  for (const auto& [column, marker] : Flags) Insert.bind(column, Markers.contains(marker));
}

template <class Record>
void BindAttributesAndInterfaces(db::Statement& Insert, const Record& R) {
  Insert.bind("Attributes", static_cast<std::int64_t>(AttributesToLong(R.Attributes)))
      .bind("InterfaceIDs", InterfaceFileIDListToText(R.InterfaceList));
}

// Runs Write(insert, record) for every record of the dictionary with one prepared statement;
// nothing (no statement) for an empty dictionary or once Progress was told to stop.
template <class Dictionary, class Write>
void WriteTable(tRecordProgressCounter& Progress, db::Connection& Database, const std::string& Sql,
                const Dictionary& Records, std::int64_t FileID, Write&& WriteRow) {
  if (Records.empty() || Progress.Stopped()) return;
  db::ReusedStatement insert = Database.reuse(Sql);
  for (const auto& record : Records) {
    insert->bind("fileid", FileID);
    WriteRow(*insert, record);
    insert->execute();
    if (!Progress.step()) return;
  }
}

std::int64_t RecordCount(const tConversationStorage& S) {
  return static_cast<std::int64_t>(S.MACEndpoints().size() + S.MACConversations().size() + S.IPv4Endpoints().size() +
                                   S.IPv4Conversations().size() + S.IPv6Endpoints().size() +
                                   S.IPv6Conversations().size() + S.TCPConversations().size() +
                                   S.UDPConversations().size() + S.NameResolutions().size());
}

void WriteAll(tConversationStorage& S, db::Connection& Database, std::int64_t FileID, tRecordProgressCounter& Progress) {
  std::string text;  // reused for address texts
  WriteTable(Progress, Database, MACEndpointsInsert(), S.MACEndpoints(), FileID, [&](db::Statement& I, const tMACEndpoint& R) {
    text.clear();
    R.MACAddress.appendString(text, ":", true);
    I.bind("MACAddress", text);
    BindEndpointCounters(I, R);
    BindFrameColumns(I, PositionsOf(R));
    BindFlags(I, R.Markers, {{"FlagEthernet", mFoundByEthernet}, {"FlagARP", mFoundByARP}});
    BindAttributesAndInterfaces(I, R);
  });
  WriteTable(Progress, Database, MACConversationsInsert(), S.MACConversations(), FileID,
             [&](db::Statement& I, const tMACConversation& R) {
               I.bind("SourceMAC", R.MACPair.Source.asString(":", true))
                   .bind("DestinationMAC", R.MACPair.Destination.asString(":", true));
               BindConversationCounters(I, R);
               BindFrameColumns(I, PositionsOf(R));
               BindFlags(I, R.Markers, {{"FlagEthernet", mFoundByEthernet}, {"FlagARP", mFoundByARP}});
               BindAttributesAndInterfaces(I, R);
             });
  WriteTable(Progress, Database, IPv4EndpointsInsert(), S.IPv4Endpoints(), FileID,
             [&](db::Statement& I, const tIPv4Endpoint& R) {
               I.bind("IPAddress", R.IPv4Address.ValueAsString());
               BindEndpointCounters(I, R);
               BindFrameColumns(I, PositionsOf(R));
               I.bind("TTL", R.TTL);
               BindFlags(I, R.Markers,
                         {{"FlagARP", mFoundByARP},
                          {"FlagIPv4", mFoundByIPv4},
                          {"FlagDNS", mFoundByDNS},
                          {"FlagICMP", mFoundByICMP},
                          {"FlagNRB", mFoundByNRB}});
               BindAttributesAndInterfaces(I, R);
             });
  WriteTable(Progress, Database, IPv4ConversationsInsert(), S.IPv4Conversations(), FileID,
             [&](db::Statement& I, const tIPv4Conversation& R) {
               I.bind("SourceIP", R.IPv4AddressPair.Source.ValueAsString())
                   .bind("DestinationIP", R.IPv4AddressPair.Destination.ValueAsString());
               BindConversationCounters(I, R);
               BindFrameColumns(I, PositionsOf(R));
               BindFlags(I, R.Markers,
                         {{"FlagARP", mFoundByARP},
                          {"FlagIPv4", mFoundByIPv4},
                          {"FlagDNS", mFoundByDNS},
                          {"FlagICMP", mFoundByICMP},
                          {"FlagNRB", mFoundByNRB}});
               BindAttributesAndInterfaces(I, R);
             });
  WriteTable(Progress, Database, IPv6EndpointsInsert(), S.IPv6Endpoints(), FileID,
             [&](db::Statement& I, const tIPv6Endpoint& R) {
               I.bind("IPAddress", R.IPv6Address.ValueAsString());
               BindEndpointCounters(I, R);
               BindFrameColumns(I, PositionsOf(R));
               I.bind("HopLimit", R.HopLimit);
               BindFlags(I, R.Markers,
                         {{"FlagIPv6", mFoundByIPv6},
                          {"FlagDNS", mFoundByDNS},
                          {"FlagICMP", mFoundByICMP},
                          {"FlagNRB", mFoundByNRB}});
               BindAttributesAndInterfaces(I, R);
             });
  WriteTable(Progress, Database, IPv6ConversationsInsert(), S.IPv6Conversations(), FileID,
             [&](db::Statement& I, const tIPv6Conversation& R) {
               I.bind("SourceIP", R.IPv6AddressPair.Source.ValueAsString())
                   .bind("DestinationIP", R.IPv6AddressPair.Destination.ValueAsString());
               BindConversationCounters(I, R);
               BindFrameColumns(I, PositionsOf(R));
               BindFlags(I, R.Markers,
                         {{"FlagIPv6", mFoundByIPv6},
                          {"FlagDNS", mFoundByDNS},
                          {"FlagICMP", mFoundByICMP},
                          {"FlagNRB", mFoundByNRB}});
               BindAttributesAndInterfaces(I, R);
             });
  WriteTable(Progress, Database, TCPConversationsInsert(), S.TCPConversations(), FileID,
             [&](db::Statement& I, const tTCPConversation& R) {
               I.bind("IPVersion", R.SocketPair.Source.IPAddress.IPVersion)
                   .bind("SourceIP", R.SocketPair.Source.IPAddress.ValueAsString())
                   .bind("SourcePort", R.SocketPair.Source.Port)
                   .bind("DestinationIP", R.SocketPair.Destination.IPAddress.ValueAsString())
                   .bind("DestinationPort", R.SocketPair.Destination.Port)
                   .bind("ClientIP", R.ClientIP.ValueAsString());
               BindConversationCounters(I, R);
               BindFrameColumns(I, PositionsOf(R));
               I.bind("SessionStatus", R.SessionStatus)
                   .bind("SynFlagSeen", R.SynSeen)
                   .bind("FinFlagSeen", R.FinSeen)
                   .bind("RstFlagSeen", R.RstSeen)
                   .bind("TCPFlags", TCPFlagSetToHeaderFlags(R.Flags))
                   .bind("InitialRTTns", R.InitialRTTns);
               BindFlags(I, R.Markers, {{"FlagIPv4", mFoundByIPv4}, {"FlagIPv6", mFoundByIPv6}, {"FlagICMP", mFoundByICMP}});
               BindAttributesAndInterfaces(I, R);
               I.bind("TunnelFlags", TunnelFlagsToWord(R.Tunnelflags)).bind("MiscInfo", std::string_view());
             });
  WriteTable(Progress, Database, UDPConversationsInsert(), S.UDPConversations(), FileID,
             [&](db::Statement& I, const tUDPConversation& R) {
               I.bind("IPVersion", R.SocketPair.Source.IPAddress.IPVersion)
                   .bind("SourceIP", R.SocketPair.Source.IPAddress.ValueAsString())
                   .bind("SourcePort", R.SocketPair.Source.Port)
                   .bind("DestinationIP", R.SocketPair.Destination.IPAddress.ValueAsString())
                   .bind("DestinationPort", R.SocketPair.Destination.Port);
               BindConversationCounters(I, R);
               BindFrameColumns(I, PositionsOf(R));
               BindFlags(I, R.Markers, {{"FlagIPv4", mFoundByIPv4}, {"FlagIPv6", mFoundByIPv6}, {"FlagICMP", mFoundByICMP}});
               BindAttributesAndInterfaces(I, R);
               I.bind("TunnelFlags", TunnelFlagsToWord(R.Tunnelflags));
             });
  WriteTable(Progress, Database, NameResolutionInsert(), S.NameResolutions(), FileID,
             [&](db::Statement& I, const tNameResolutionEntry& R) {
               I.bind("ipversion", R.Answer.IPAddress.IPVersion)
                   .bind("fqdn", R.FQDN.FullFQDN)
                   .bind("answertype", static_cast<std::int64_t>(R.Answer.AnswerType))
                   .bind("answer", R.Answer.asString())
                   .bind("ReplyCode", DNSReturnCodeToWord(R.ReplyCode))
                   .bind("FrameCount", R.FrameCount);
               BindFrameColumns(I, PositionsOf(R));
               // The mask holds bits 0 to 37 only: it fits a signed 64-bit column as it is.
               I.bind("QueryTypes", static_cast<std::int64_t>(DNSRecordTypesToMask(R.QueryTypes)))
                   .bind("FlagIsAnswer", R.isAnswer)
                   .bind("FlagQueryOnly", R.QueryOnly);
               BindFlags(I, R.Markers,
                         {{"FlagNRB", mFoundByNRB},
                          {"FlagDNS", mFoundByDNS},
                          {"FlagNBNS", mFoundByNBNS},
                          {"FlagDHCP", mFoundByDHCP},
                          {"FlagExternalResearch", mFoundByExternalResearch}});
               I.bind("InterfaceIDs", InterfaceFileIDListToText(R.InterfaceList));
             });
}

// ---------------------------------------------------------------------------------------------
// Reading

// The columns of one row of one table, each checked before use: a value no record can hold
// is a damaged row and raises an error naming table, row and column.
class RowReader {
public:
  RowReader(db::Statement& Query, const char* Table) : q_(Query), table_(Table) {}

  [[noreturn]] void damaged(std::string_view Column, std::string_view What) const {
    throw Error("Error: damaged row " + std::to_string(q_.getInt64("id")) + " of table " + table_ + ": column " +
                std::string(Column) + " " + std::string(What) + " (" + kLoadRoutine + ")");
  }

  std::int64_t integer(std::string_view Column, std::int64_t Min, std::int64_t Max) const {
    if (q_.type(Column) != db::ColumnType::Integer && !q_.isNull(Column)) damaged(Column, "is no integer");
    const std::int64_t value = q_.getInt64(Column);
    if (value < Min || value > Max)
      damaged(Column, "holds " + std::to_string(value) + ", outside " + std::to_string(Min) + ".." + std::to_string(Max));
    return value;
  }
  std::int64_t counter(std::string_view Column) const {
    return integer(Column, 0, std::numeric_limits<std::int64_t>::max());
  }
  bool flag(std::string_view Column) const { return integer(Column, std::numeric_limits<std::int64_t>::min(),
                                                             std::numeric_limits<std::int64_t>::max()) != 0; }
  std::uint8_t byte(std::string_view Column) const { return static_cast<std::uint8_t>(integer(Column, 0, 255)); }
  std::uint16_t word(std::string_view Column) const { return static_cast<std::uint16_t>(integer(Column, 0, 65535)); }
  std::string_view text(std::string_view Column) const { return q_.getTextView(Column); }

  tFrameTimeStamp time(std::string_view DateColumn, std::string_view NanoColumn) const {
    tFrameTimeStamp stamp;
    try {
      stamp.datetime = q_.getDateTime(DateColumn);
    } catch (const Error&) {
      damaged(DateColumn, "holds no date-time");
    }
    stamp.nanoseconds = static_cast<std::int32_t>(integer(NanoColumn, 0, 999'999'999));
    return stamp;
  }

  template <class Record>
  void frameColumns(Record& R) const {
    R.FirstFrame = counter("FirstFrame");
    R.LastFrame = counter("LastFrame");
    offsetsAndTimes(R);
  }
  void frameColumns(tMACEndpoint& R) const {
    R.FirstFrameIndex = static_cast<std::int32_t>(integer("FirstFrame", 0, std::numeric_limits<std::int32_t>::max()));
    R.LastFrameIndex = static_cast<std::int32_t>(integer("LastFrame", 0, std::numeric_limits<std::int32_t>::max()));
    offsetsAndTimes(R);
  }

  template <class Record>
  void endpointCounters(Record& R) const {
    R.FramesReceived = counter("FramesReceived");
    R.FramesSent = counter("FramesSent");
    R.BytesReceived = counter("BytesReceived");
    R.BytesSent = counter("BytesSent");
  }
  template <class Record>
  void conversationCounters(Record& R) const {
    R.FramesSrcToDst = counter("FramesSrcToDst");
    R.FramesDstToSrc = counter("FramesDstToSrc");
    R.BytesSrcToDst = counter("BytesSrcToDst");
    R.BytesDstToSrc = counter("BytesDstToSrc");
  }

  void flags(tMarkerSet& Markers, std::initializer_list<std::pair<const char*, tMarker>> Flags) const {
    for (const auto& [column, marker] : Flags)
      if (flag(column)) Markers.include(marker);
  }

  tConversationAttributeSet attributes() const {
    return LongToAttributes(static_cast<std::uint32_t>(integer("Attributes", 0, 0xFFFF'FFFF)));
  }

  // The stored numbers are those of this file: the file's id goes in front. A list of several
  // files (a set's storage written as one file) is read as it stands.
  tInterfaceFileIDList interfaces(std::int32_t FileID) const {
    const std::string_view stored = text("InterfaceIDs");
    if (stored.find_first_not_of(" \t") == std::string_view::npos) return {};
    if (stored.find('/') != std::string_view::npos) return TextToInterfaceFileIDList(stored);
    return TextToInterfaceFileIDList(std::to_string(FileID) + "/" + std::string(stored));
  }

  tIPv4Address ipv4(std::string_view Column) const {
    tIPv4Address address;
    if (!address.setValueFromString(text(Column), 32)) damaged(Column, "holds no IPv4 address");
    return address;
  }
  tIPv6Address ipv6(std::string_view Column) const {
    const std::string_view value = text(Column);
    if (!IsIPv6Text(value)) damaged(Column, "holds no IPv6 address");
    tIPv6Address address;
    address.setValueFromString(value, 64);
    return address;
  }
  tIPAddress ip(std::string_view Column) const {
    tIPAddress address;
    address.setValueFromString(text(Column), 0);
    if (address.IPVersion == 0) damaged(Column, "holds no IP address");
    return address;
  }
  tMACAddress mac(std::string_view Column) const {
    const std::string_view value = text(Column);
    if (!IsMACText(value)) damaged(Column, "holds no MAC address");
    tMACAddress address;
    address.setfromString(value, ":");
    return address;
  }

private:
  // Six pairs of hexadecimal digits joined by ":".
  static bool IsMACText(std::string_view Value) noexcept {
    if (Value.size() != 17) return false;
    for (std::size_t i = 0; i < Value.size(); ++i) {
      const char c = Value[i];
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (i % 3 == 2 ? c != ':' : !hex) return false;
    }
    return true;
  }

  template <class Record>
  void offsetsAndTimes(Record& R) const {
    R.FirstFrameOffset = counter("FirstFrameOffset");
    R.LastFrameOffset = counter("LastFrameOffset");
    R.FirstFrameTime = time("FirstFrameTime", "FirstFrameTimeNano");
    R.LastFrameTime = time("LastFrameTime", "LastFrameTimeNano");
  }

  db::Statement& q_;
  const char* table_;
};

// A row whose key the storage holds already merges into that record and adds its counters;
// rows of a damaged database could add up beyond 64 bits.
template <class Record>
void CheckSumsFit(const RowReader& Row, const Record* Stored, const Record& Value) {
  if (Stored == nullptr) return;
  const auto fits = [&](const char* Column, std::int64_t A, std::int64_t B) {
    if (A > std::numeric_limits<std::int64_t>::max() - B)
      Row.damaged(Column, "adds up beyond 64 bits with an earlier row of the same key");
  };
  if constexpr (requires { Value.FramesReceived; }) {
    fits("FramesReceived", Stored->FramesReceived, Value.FramesReceived);
    fits("FramesSent", Stored->FramesSent, Value.FramesSent);
    fits("BytesReceived", Stored->BytesReceived, Value.BytesReceived);
    fits("BytesSent", Stored->BytesSent, Value.BytesSent);
  } else if constexpr (requires { Value.FramesSrcToDst; }) {
    fits("FramesSrcToDst", Stored->FramesSrcToDst, Value.FramesSrcToDst);
    fits("FramesDstToSrc", Stored->FramesDstToSrc, Value.FramesDstToSrc);
    fits("BytesSrcToDst", Stored->BytesSrcToDst, Value.BytesSrcToDst);
    fits("BytesDstToSrc", Stored->BytesDstToSrc, Value.BytesDstToSrc);
  } else {
    fits("FrameCount", Stored->FrameCount, Value.FrameCount);
  }
}

// Runs ReadRow(row) for every row of the file in the table, in first-frame order; nothing once
// Progress was told to stop.
template <class ReadRow>
void ReadTable(tRecordProgressCounter& Progress, db::Connection& Database, const char* Table, std::int64_t FileID,
               ReadRow&& Read) {
  if (Progress.Stopped()) return;
  db::ReusedStatement query =
      Database.reuse(std::string("SELECT * FROM ") + Table + " WHERE fileid=:fileid ORDER BY FirstFrame ASC;");
  query->bind("fileid", FileID);
  const RowReader row(*query, Table);
  while (query->step()) {
    Read(row);
    if (!Progress.step()) return;
  }
}

// "SELECT (SELECT COUNT(*) FROM T1 WHERE fileid=:fileid)+... AS n;" over the nine tables: one
// statement per file read, not nine.
const std::string& RowCountQuery() {
  static const std::string sql = [] {
    std::string text = "SELECT ";
    for (const char* table : kConversationTables) {
      if (text.size() > 7) text += '+';
      text += std::string("(SELECT COUNT(*) FROM ") + table + " WHERE fileid=:fileid)";
    }
    return text + " AS n;";
  }();
  return sql;
}

// The rows of the file in the nine tables.
std::int64_t RowCount(db::Connection& Database, std::int64_t FileID) {
  db::ReusedStatement count = Database.reuse(RowCountQuery());
  count->bind("fileid", FileID);
  return count->step() ? count->getInt64("n") : 0;
}

void ReadAll(tConversationStorage& S, db::Connection& Database, std::int32_t FileID, tRecordProgressCounter& Progress) {
  ReadTable(Progress, Database, "MACEndpoints", FileID, [&](const RowReader& row) {
    tMACEndpoint R;
    R.initialize(FileID);
    R.MACAddress = row.mac("MACAddress");
    row.endpointCounters(R);
    row.frameColumns(R);
    row.flags(R.Markers, {{"FlagEthernet", mFoundByEthernet}, {"FlagARP", mFoundByARP}});
    R.Attributes = row.attributes();
    R.InterfaceList = row.interfaces(FileID);
    CheckSumsFit(row, S.MACEndpoints().find(MACEndpointKey(R.MACAddress)), R);
    S.AddMACEndpoint(R);
  });
  ReadTable(Progress, Database, "MACConversations", FileID, [&](const RowReader& row) {
    tMACConversation R;
    R.initialize(FileID);
    R.MACPair.Source = row.mac("SourceMAC");
    R.MACPair.Destination = row.mac("DestinationMAC");
    row.conversationCounters(R);
    row.frameColumns(R);
    row.flags(R.Markers, {{"FlagEthernet", mFoundByEthernet}, {"FlagARP", mFoundByARP}});
    R.Attributes = row.attributes();
    R.InterfaceList = row.interfaces(FileID);
    CheckSumsFit(row, S.MACConversations().find(MACPairKey(R.MACPair)), R);
    S.AddMACConversation(R);
  });
  ReadTable(Progress, Database, "IPv4Endpoints", FileID, [&](const RowReader& row) {
    tIPv4Endpoint R;
    R.initialize(FileID);
    R.IPv4Address = row.ipv4("IPAddress");
    row.endpointCounters(R);
    row.frameColumns(R);
    R.TTL = row.byte("TTL");
    row.flags(R.Markers, {{"FlagARP", mFoundByARP},
                          {"FlagIPv4", mFoundByIPv4},
                          {"FlagDNS", mFoundByDNS},
                          {"FlagICMP", mFoundByICMP},
                          {"FlagNRB", mFoundByNRB}});
    R.Attributes = row.attributes();
    R.InterfaceList = row.interfaces(FileID);
    CheckSumsFit(row, S.IPv4Endpoints().find(IPv4EndpointKey(R.IPv4Address)), R);
    S.AddIPv4Endpoint(R);
  });
  ReadTable(Progress, Database, "IPv6Endpoints", FileID, [&](const RowReader& row) {
    tIPv6Endpoint R;
    R.initialize(FileID);
    R.IPv6Address = row.ipv6("IPAddress");
    row.endpointCounters(R);
    row.frameColumns(R);
    R.HopLimit = row.byte("HopLimit");
    row.flags(R.Markers, {{"FlagIPv6", mFoundByIPv6},
                          {"FlagDNS", mFoundByDNS},
                          {"FlagICMP", mFoundByICMP},
                          {"FlagNRB", mFoundByNRB}});
    R.Attributes = row.attributes();
    R.InterfaceList = row.interfaces(FileID);
    CheckSumsFit(row, S.IPv6Endpoints().find(IPv6EndpointKey(R.IPv6Address)), R);
    S.AddIPv6Endpoint(R);
  });
  ReadTable(Progress, Database, "IPv4Conversations", FileID, [&](const RowReader& row) {
    tIPv4Conversation R;
    R.initialize(FileID);
    R.IPv4AddressPair.Source = row.ipv4("SourceIP");
    R.IPv4AddressPair.Destination = row.ipv4("DestinationIP");
    row.conversationCounters(R);
    row.frameColumns(R);
    row.flags(R.Markers, {{"FlagARP", mFoundByARP},
                          {"FlagIPv4", mFoundByIPv4},
                          {"FlagDNS", mFoundByDNS},
                          {"FlagICMP", mFoundByICMP},
                          {"FlagNRB", mFoundByNRB}});
    R.Attributes = row.attributes();
    R.InterfaceList = row.interfaces(FileID);
    CheckSumsFit(row, S.IPv4Conversations().find(IPv4PairKey(R.IPv4AddressPair)), R);
    S.AddIPv4Conversation(R);
  });
  ReadTable(Progress, Database, "IPv6Conversations", FileID, [&](const RowReader& row) {
    tIPv6Conversation R;
    R.initialize(FileID);
    R.IPv6AddressPair.Source = row.ipv6("SourceIP");
    R.IPv6AddressPair.Destination = row.ipv6("DestinationIP");
    row.conversationCounters(R);
    row.frameColumns(R);
    row.flags(R.Markers, {{"FlagIPv6", mFoundByIPv6},
                          {"FlagDNS", mFoundByDNS},
                          {"FlagICMP", mFoundByICMP},
                          {"FlagNRB", mFoundByNRB}});
    R.Attributes = row.attributes();
    R.InterfaceList = row.interfaces(FileID);
    CheckSumsFit(row, S.IPv6Conversations().find(IPv6PairKey(R.IPv6AddressPair)), R);
    S.AddIPv6Conversation(R);
  });
  // Both ends of a socket pair are of one IP version; the version follows from the texts.
  const auto socketPair = [](const RowReader& row, tIPSocketPair& Pair) {
    const tIPAddress source = row.ip("SourceIP");
    const tIPAddress destination = row.ip("DestinationIP");
    if (destination.IPVersion != source.IPVersion) row.damaged("DestinationIP", "is of another IP version");
    Pair.Source.initialize(source, row.word("SourcePort"), 0);
    Pair.Destination.initialize(destination, row.word("DestinationPort"), 0);
  };
  ReadTable(Progress, Database, "TCPConversations", FileID, [&](const RowReader& row) {
    tTCPConversation R;
    R.initialize(FileID);
    socketPair(row, R.SocketPair);
    // A session that never named its client was stored with the zero address.
    if (const std::string_view client = row.text("ClientIP"); !client.empty()) {
      const tIPAddress address = row.ip("ClientIP");
      if (!address.isZeroAddress()) R.ClientIP = address;
    }
    row.conversationCounters(R);
    row.frameColumns(R);
    R.SessionStatus = static_cast<std::uint8_t>(row.integer("SessionStatus", 0, kMaxTCPSessionStatus));
    R.SynSeen = row.flag("SynFlagSeen");
    R.FinSeen = row.flag("FinFlagSeen");
    R.RstSeen = row.flag("RstFlagSeen");
    R.Flags = TCPHeaderFlagsToSet(row.word("TCPFlags"));
    R.InitialRTTns = row.counter("InitialRTTns");
    row.flags(R.Markers, {{"FlagIPv4", mFoundByIPv4}, {"FlagIPv6", mFoundByIPv6}, {"FlagICMP", mFoundByICMP}});
    R.Attributes = row.attributes();
    R.InterfaceList = row.interfaces(FileID);
    R.Tunnelflags = WordToTunnelFlags(row.word("TunnelFlags"));
    CheckSumsFit(row, S.TCPConversations().find(SocketPairKey(R.SocketPair)), R);
    S.AddTCPConversation(R);
  });
  ReadTable(Progress, Database, "UDPConversations", FileID, [&](const RowReader& row) {
    tUDPConversation R;
    R.initialize(FileID);
    socketPair(row, R.SocketPair);
    row.conversationCounters(R);
    row.frameColumns(R);
    row.flags(R.Markers, {{"FlagIPv4", mFoundByIPv4}, {"FlagIPv6", mFoundByIPv6}, {"FlagICMP", mFoundByICMP}});
    R.Attributes = row.attributes();
    R.InterfaceList = row.interfaces(FileID);
    R.Tunnelflags = WordToTunnelFlags(row.word("TunnelFlags"));
    CheckSumsFit(row, S.UDPConversations().find(SocketPairKey(R.SocketPair)), R);
    S.AddUDPConversation(R);
  });
  ReadTable(Progress, Database, "NameResolution", FileID, [&](const RowReader& row) {
    tNameResolutionEntry R;
    R.initialize(FileID);
    const std::string_view name = row.text("fqdn");
    if (name.empty()) row.damaged("fqdn", "holds no name");
    R.FQDN.setFQDN(name);
    switch (row.integer("answertype", 0, 3)) {
      case 1:
        if (row.integer("ipversion", 0, 255) == 4)
          R.Answer.initialize(row.ipv4("answer"));
        else
          R.Answer.initialize(row.ipv6("answer"));
        break;
      case 2: {
        tFQDN answer;
        answer.setFQDN(row.text("answer"));
        R.Answer.initialize(answer);
        break;
      }
      case 3:
        R.Answer.initialize(row.text("answer"));
        break;
      default:
        R.Answer.initialize();
    }
    R.ReplyCode = DNSReturnCodeFromWord(row.word("ReplyCode"));
    R.FrameCount = row.counter("FrameCount");
    row.frameColumns(R);
    R.QueryTypes = MaskToDNSRecordTypes(static_cast<std::uint64_t>(
        row.integer("QueryTypes", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())));
    R.isAnswer = row.flag("FlagIsAnswer");
    R.QueryOnly = row.flag("FlagQueryOnly");
    row.flags(R.Markers, {{"FlagNRB", mFoundByNRB},
                          {"FlagDNS", mFoundByDNS},
                          {"FlagNBNS", mFoundByNBNS},
                          {"FlagDHCP", mFoundByDHCP},
                          {"FlagExternalResearch", mFoundByExternalResearch}});
    R.InterfaceList = row.interfaces(FileID);
    CheckSumsFit(row, S.NameResolutions().find(R.DictionaryKey()), R);
    S.AddNameResolution(R);
  });
}

// The id of the file's row when it passes the reuse rule, else 0; both logged.
std::int64_t UsableFileRow(db::Connection& Database, std::string_view Filename, std::int64_t FileSize,
                           DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                           const tFrameTimeStamp& LastFrameTime, std::string_view Done) {
  const tIntelDBFileStatus status =
      getIntelDBFileStatus(Database, Filename, FileSize, FileDate, FirstFrameTime, LastFrameTime);
  if (!IntelDBFileStatusIsUsable(status)) {
    log::Warning("The conversations of \"" + std::string(Filename) + "\" are not " +
                 std::string(Done) + ": no row of the database matches the file (" +
                 IntelDBFileStatusToText(status) + ")");
    return 0;
  }
  // Records hold file ids of 32 bits.
  if (status.DBIndex > std::numeric_limits<std::int32_t>::max()) {
    log::Warning("The conversations of \"" + std::string(Filename) + "\" are not " +
                 std::string(Done) + ": its row id " + std::to_string(status.DBIndex) +
                 " is out of range");
    return 0;
  }
  return status.DBIndex;
}

}  // namespace

bool StoreConversationsToDatabase(tConversationStorage& Storage, db::Connection& Database, std::string_view Filename,
                                  std::int64_t FileSize, DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                                  const tFrameTimeStamp& LastFrameTime, const tRecordProgress& Progress) {
  log::MethodScope scope(kStoreRoutine);
  const std::int64_t fileID =
      UsableFileRow(Database, Filename, FileSize, FileDate, FirstFrameTime, LastFrameTime, "stored");
  if (fileID == 0) return false;
  Storage.setCurrentFileIndex(static_cast<std::int32_t>(fileID));

  db::Transaction transaction(Database);
  // What an earlier store of this file wrote goes first: a store replaces, never adds.
  for (const char* table : kConversationTables)
    Database.reuse(std::string("DELETE FROM ") + table + " WHERE fileid=:fileid;")->bind("fileid", fileID).execute();
  tRecordProgressCounter progress(Progress, RecordCount(Storage));
  WriteAll(Storage, Database, fileID, progress);
  if (progress.Stopped()) return false;  // the transaction rolls back: the earlier rows stay
  db::ReusedStatement mark = Database.reuse("UPDATE filelist SET conversationsscanned=:conversationsscanned WHERE id=:id;");
  mark->bind("conversationsscanned", true).bind("id", fileID);
  mark->execute();
  transaction.commit();
  return true;
}

bool LoadConversationsFromDatabase(tConversationStorage& Storage, db::Connection& Database, std::string_view Filename,
                                   std::int64_t FileSize, DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                                   const tFrameTimeStamp& LastFrameTime, const tRecordProgress& Progress) {
  log::MethodScope scope(kLoadRoutine);
  const std::int64_t fileID =
      UsableFileRow(Database, Filename, FileSize, FileDate, FirstFrameTime, LastFrameTime, "loaded");
  if (fileID == 0) return false;
  Storage.setCurrentFileIndex(static_cast<std::int32_t>(fileID));
  // One read transaction: the nine tables are read as one state of the database.
  db::Transaction transaction(Database);
  tRecordProgressCounter progress(Progress, Progress ? RowCount(Database, fileID) : 0);
  ReadAll(Storage, Database, static_cast<std::int32_t>(fileID), progress);
  transaction.commit();
  return !progress.Stopped();
}

bool LoadFirstFileConversationsFromDatabase(tConversationStorage& Storage, db::Connection& Database) {
  if (!Database.isOpen())
    throw Error("Database not assigned or not open (tConversationStorage.LoadConversationsFromDatabase)");
  db::ReusedStatement query = Database.reuse("SELECT * FROM filelist ORDER BY id;");
  if (!query->step()) return false;
  // The folder makes the lookup find this very row among rows of the same name.
  const std::string filename = query->getText("filepath") + query->getText("filename");
  const std::int64_t size = query->getInt64("filesize");
  const DateTime date = query->getDateTime("filedate");
  const tFrameTimeStamp first{query->getDateTime("firstframetimestamp"), query->getInt32("firstframenanoseconds")};
  const tFrameTimeStamp last{query->getDateTime("lastframetimestamp"), query->getInt32("lastframenanoseconds")};
  query->reset();
  return LoadConversationsFromDatabase(Storage, Database, filename, size, date, first, last);
}

}  // namespace vvd
