#include "base/log.h"
#include "storage/conversation_storage.h"
#include "storage/fqdn_manager.h"

namespace vvd {

void tConversationStorage::InitFQDNManager(tFQDNManager& FQDNManager) const {
  const log::MethodScope scope("tConversationStorage.InitFQDNManager");
  FQDNManager = tFQDNManager(FQDNManager.IgnoreCase());
  for (const tNameResolutionEntry& entry : dictNameResolutions_) {
    tFQDNDetailNode* node =
        FQDNManager.FQDNExists(entry.FQDN) ? FQDNManager.GetFDQNDetailNode(entry.FQDN) : FQDNManager.AddFQDN(entry.FQDN);
    // Another spelling of a name in the tree keeps its answers at that name.
    if (node == nullptr) node = FQDNManager.NodeOfLabels(entry.FQDN);
    if (node != nullptr && !entry.QueryOnly) node->AddAnswer(entry.Answer);
  }
}

}  // namespace vvd
