#include "fileset/conversation_tables.h"

#include <exception>

#include "base/log.h"
#include "storage/conversation_database.h"

namespace vvd {

bool StoreFileConversations(tConversationStorage& Storage, tIntelDBManager& Manager, const std::string& Filename,
                            std::int64_t FileSize, DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                            const tFrameTimeStamp& LastFrameTime, const tRecordProgress& Progress) {
  const bool stored = StoreConversationsToDatabase(Storage, Manager.Database(), Filename, FileSize, FileDate,
                                                   FirstFrameTime, LastFrameTime, Progress);
  if (stored) Manager.setDatabaseDirty(true);
  return stored;
}

bool LoadFileConversations(tConversationStorage& Storage, tIntelDBManager& Manager, const std::string& Filename,
                           std::int64_t FileSize, DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                           const tFrameTimeStamp& LastFrameTime, const tRecordProgress& Progress) {
  try {
    if (LoadConversationsFromDatabase(Storage, Manager.Database(), Filename, FileSize, FileDate, FirstFrameTime,
                                      LastFrameTime, Progress))
      return true;
    Storage.Clear();  // nothing found, or stopped part way: no half of a file's conversations
    return false;
  } catch (const std::exception& failure) {
    // Damaged rows cost a new read of the file, whose store replaces them.
    log::Warning("The conversations of \"" + Filename + "\" are read from the file again: " + failure.what());
    Storage.Clear();
    return false;
  }
}

bool MergeFileConversations(tConversationStorage& SetStore, const tConversationStorage& FileStore,
                            std::int32_t FileID, const tRecordProgress& Progress) {
  return SetStore.AddConversationsFromStore(FileStore, FileID, Progress);
}

bool UpdateSetCalculatedValues(tConversationStorage& SetStore, const tRecordProgress& Progress) {
  return SetStore.UpdateCalculatedValues(Progress);
}

}  // namespace vvd
