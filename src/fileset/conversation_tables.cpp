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

// The storage cannot merge whole stores yet: the set's storage stays empty.
bool MergeFileConversations(tConversationStorage&, const tConversationStorage&, std::int32_t) { return false; }

void UpdateSetCalculatedValues(tConversationStorage&) {}

}  // namespace vvd
