#pragma once
// The conversation tables of one capture file in its intelligence database, as the file list
// stores and loads them. Each reports whether it did its work; a file whose conversations
// could not be loaded is read again, so a false answer costs time, never data.
#include <cstdint>
#include <string>

#include "base/date_time.h"
#include "base/frame_time_stamp.h"
#include "storage/conversation_storage.h"
#include "storage/intel_db_manager.h"
#include "storage/record_progress.h"

namespace vvd {

// Writes the storage's endpoints, conversations and names for the manager's current file,
// replacing what the file had, and marks its conversations scanned. False when Progress
// stopped it (nothing written).
bool StoreFileConversations(tConversationStorage& Storage, tIntelDBManager& Manager, const std::string& Filename,
                            std::int64_t FileSize, DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                            const tFrameTimeStamp& LastFrameTime, const tRecordProgress& Progress = {});

// Fills the (empty) storage with the conversations stored for the manager's current file.
// False also when Progress stopped it; the storage is then emptied.
bool LoadFileConversations(tConversationStorage& Storage, tIntelDBManager& Manager, const std::string& Filename,
                           std::int64_t FileSize, DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                           const tFrameTimeStamp& LastFrameTime, const tRecordProgress& Progress = {});

// Merges every record of FileStore into SetStore with FileID forced into interface lists and
// first and last file ids. False when Progress stopped it part way.
bool MergeFileConversations(tConversationStorage& SetStore, const tConversationStorage& FileStore, std::int32_t FileID,
                            const tRecordProgress& Progress = {});

// Derives the values the set's storage computes once all files are merged. False when
// Progress stopped it part way.
bool UpdateSetCalculatedValues(tConversationStorage& SetStore, const tRecordProgress& Progress = {});

}  // namespace vvd
