#include "fileset/conversation_tables.h"

namespace vvd {

// The conversation storage cannot write its tables yet: nothing is stored, and the
// "conversationsscanned" mark of the file's row stays unset, so later scans read the file.
bool StoreFileConversations(tConversationStorage&, tIntelDBManager&, const std::string&, std::int64_t, DateTime,
                            const tFrameTimeStamp&, const tFrameTimeStamp&) {
  return false;
}

bool LoadFileConversations(tConversationStorage&, tIntelDBManager&, const std::string&, std::int64_t, DateTime,
                           const tFrameTimeStamp&, const tFrameTimeStamp&) {
  return false;
}

bool MergeFileConversations(tConversationStorage& SetStore, const tConversationStorage& FileStore,
                            std::int32_t FileID) {
  SetStore.AddConversationsFromStore(FileStore, FileID);
  return true;
}

void UpdateSetCalculatedValues(tConversationStorage& SetStore) { SetStore.UpdateCalculatedValues(); }

}  // namespace vvd
