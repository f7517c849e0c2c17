// The frame-position index: for writing one output file per endpoint or conversation, which
// kinds of record have their first or last frame at a given position of the file set. The
// writer asks it for every frame it writes, so lookups are by a binary key of the position.
#include <cstdint>

#include "base/log.h"
#include "storage/conversation_storage.h"

namespace vvd {

namespace {

void EnterPosition(tConversationStorage::tFramePositionDictionary& index, std::int64_t file, std::int64_t frame,
                   std::int64_t offset, tConversationStoreRecType kind) {
  tFileFrameLocation position;
  position.initialize(static_cast<std::int32_t>(file), frame, offset);
  const tFramePositionKey key = FramePositionKey(position);
  if (tConversationStoreRecTypeSet* kinds = index.find(key))
    kinds->include(kind);
  else
    index.insert(key, tConversationStoreRecTypeSet{kind});
}

template <class Dictionary>
void EnterRecords(const Dictionary& dictionary, tConversationStoreRecType kind,
                  tConversationStorage::tFramePositionDictionary& firstFrames,
                  tConversationStorage::tFramePositionDictionary& lastFrames) {
  for (const auto& record : dictionary) {
    if constexpr (requires { record.FirstFrameIndex; }) {
      EnterPosition(firstFrames, record.FirstFileID, record.FirstFrameIndex, record.FirstFrameOffset, kind);
      EnterPosition(lastFrames, record.LastFileID, record.LastFrameIndex, record.LastFrameOffset, kind);
    } else {
      EnterPosition(firstFrames, record.FirstFileID, record.FirstFrame, record.FirstFrameOffset, kind);
      EnterPosition(lastFrames, record.LastFileID, record.LastFrame, record.LastFrameOffset, kind);
    }
  }
}

}  // namespace

void tConversationStorage::UpdateFirstAndLastDictionaries(tMultiWriteMode WriteMode, bool ForceClean) {
  const log::MethodScope scope("tConversationStorage.UpdateFirstAndLastDictionaries");
  if (ForceClean) {
    dictFirstFrames_.clear();
    dictLastFrames_.clear();
    firstLastSources_ = {};
  }
  // A kind is entered once, when a mode that writes it asks and it has records; names never.
  const auto enter = [&](const auto& dictionary, tConversationStoreRecType kind, tMultiWriteMode mode) {
    if (WriteMode != mwmNone && WriteMode != mode) return;
    if (firstLastSources_.contains(kind) || dictionary.empty()) return;
    EnterRecords(dictionary, kind, dictFirstFrames_, dictLastFrames_);
    firstLastSources_.include(kind);
  };
  enter(dictMACEndpoints_, csrMACEndpoint, mwmEtherEndpoint);
  enter(dictIPv4Endpoints_, csrIPv4Endpoint, mwmIPEndpoint);
  enter(dictIPv6Endpoints_, csrIPv6Endpoint, mwmIPEndpoint);
  enter(dictMACConversations_, csrMACConversation, mwmEtherConversation);
  enter(dictIPv4Conversations_, csrIPv4Conversation, mwmIPConversation);
  enter(dictIPv6Conversations_, csrIPv6conversation, mwmIPConversation);
  enter(dictTCPConversations_, csrTCPConversation, mwmL4Conversation);
  enter(dictUDPConversations_, csrUDPConversation, mwmL4Conversation);
}

tConversationStoreRecTypeSet tConversationStorage::LastFrameStatusType(const tFileFrameLocation& FramePosition) {
  if (HasRecords() && dictLastFrames_.empty()) {
    log::Warning(
        "Warning: accessing LastFrameStatusType without having initialized the directory for it first "
        "(tConversationStorage.LastFrameStatusType)");
    UpdateFirstAndLastDictionaries(mwmNone, false);
  }
  const tConversationStoreRecTypeSet* kinds = dictLastFrames_.find(FramePositionKey(FramePosition));
  return kinds != nullptr ? *kinds : tConversationStoreRecTypeSet{};
}

}  // namespace vvd
