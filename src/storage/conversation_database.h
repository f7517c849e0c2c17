#pragma once
// The conversation tables of one capture file in an intelligence database: the nine
// dictionaries of a conversation storage written to, and read back from, the tables
// MACEndpoints, MACConversations, IPv4Endpoints, IPv4Conversations, IPv6Endpoints,
// IPv6Conversations, TCPConversations, UDPConversations and NameResolution, every row tagged
// with the file's "fileid" (the "id" of its "filelist" row).
//
// The file's row is found by name and rated with the reuse rule (storage/intel_db_tools.h);
// only a row that passes is written or read, and the storage's CurrentFileIndex becomes its id.
//
// Stored per record: addresses as text (MAC lower case with ":", IPv4 dotted, IPv6 compressed),
// the counters, first and last frame numbers, offsets and times (date-time and nanoseconds),
// the attribute word (AttributesToLong), the interface numbers of the file, the markers that
// have a column in the table, TTL or hop limit, and of TCP sessions the state, SYN/FIN/RST
// seen, the flag set as header bits, the first round-trip time, the client and the tunnel
// flags. Not stored (rebuilt or empty after a load): endpoint address, flow, partner and client
// counts; round-trip statistics of address pairs; origin pairs and times; TCP payload totals,
// sequence numbers, handshake times, SYN retries and handshake count; name aliases, unique
// clients and attributes.
//
// A loaded row enters the storage through the kind's public Add operation, so rows merge by
// key as frames do; a TCP session without SYN gets its client by the port rule.
#include <cstdint>
#include <string_view>

#include "base/date_time.h"
#include "base/frame_time_stamp.h"
#include "database/connection.h"
#include "storage/conversation_storage.h"
#include "storage/record_progress.h"

namespace vvd {

// Replaces the file's rows in the nine tables by the storage's records and marks the file's
// conversations scanned ("conversationsscanned"), all in one transaction: a second store of
// the same file leaves the same rows, never duplicates. An empty dictionary writes no row.
// False (logged, nothing written) when the file has no row that passes the reuse rule, and
// false when Progress asked to stop (nothing written: the file's earlier rows stay).
// Database failures throw db::DatabaseError.
bool StoreConversationsToDatabase(tConversationStorage& Storage, db::Connection& Database, std::string_view Filename,
                                  std::int64_t FileSize, DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                                  const tFrameTimeStamp& LastFrameTime, const tRecordProgress& Progress = {});

// Adds the file's rows of the nine tables to the storage, each table in first-frame order.
// False (logged, nothing read) when the file has no row that passes the reuse rule. A row that
// holds no valid value (an address that is no address, a port, TTL, time or word out of range)
// throws vvd::Error naming the table, the row and the column; rows read before it stay in the
// storage. False when Progress asked to stop; the rows read before stay in the storage. With a
// Progress handler the file's rows are counted first, for the total it is given. Database
// failures throw db::DatabaseError.
bool LoadConversationsFromDatabase(tConversationStorage& Storage, db::Connection& Database, std::string_view Filename,
                                   std::int64_t FileSize, DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                                   const tFrameTimeStamp& LastFrameTime, const tRecordProgress& Progress = {});

// Loads the file of the database's first "filelist" row (the scanner's per-file databases hold
// one); false when there is none. Throws vvd::Error "Database not assigned or not open
// (tConversationStorage.LoadConversationsFromDatabase)" for a closed connection.
bool LoadFirstFileConversationsFromDatabase(tConversationStorage& Storage, db::Connection& Database);

}  // namespace vvd
