#pragma once
// A summary list as the window shows it before any filter: for tests that read its rows.
#include <memory>

#include "desktop/summary/summary_list_model.h"
#include "storage/conversation_storage.h"

namespace vvd::test {

// The page's list over the storage, fetched and shown unfiltered.
inline std::unique_ptr<desktop::SummaryListModel> Listed(desktop::SummaryPage page,
                                                         const tConversationStorage& storage) {
  auto model = desktop::CreateSummaryListModel(page);
  model->SetStorage(&storage);
  model->Fetch();
  model->Rebuild(desktop::PageFilter{});
  return model;
}

}  // namespace vvd::test
