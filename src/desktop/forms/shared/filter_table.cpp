#include "desktop/forms/shared/filter_table.h"

#include <vector>

#include "database/statement.h"

namespace vvd::desktop {

void StoreFiltersToDB(db::Connection& database, const tFilterSet& filters) {
  db::Statement insert = database.prepare("INSERT INTO formFilters (id,expression) VALUES (:id,:expression);");
  std::int64_t id = 0;
  filters.forEach([&](const std::string&, const tFrameFilter& filter) {
    insert.bind("id", ++id).bind("expression", filter.toJSONText(true));
    insert.execute();
  });
}

void LoadFiltersFromDB(db::Connection& database, tFilterSet& filters) {
  db::Statement query = database.prepare("SELECT * FROM formFilters ORDER BY id;");
  std::vector<std::string> expressions;
  while (query.step()) expressions.push_back(query.getText("expression"));
  filters.Clear();
  tFrameFilter filter;
  for (const std::string& expression : expressions) {
    filter.initialize(expression);
    filters.AddFilter(filter);
  }
}

tFilterEditOutcome ApplyFilterEdit(tFilterSet& filters, const std::string& oldKey, const tFrameFilter& edited) {
  if (edited.isUnspecified()) return tFilterEditOutcome::Refused;
  const tFrameFilter old = filters.getFilterByKey(oldKey);
  const std::string newKey = edited.DictionaryKey();
  if (newKey != oldKey && filters.hasKey(newKey)) return tFilterEditOutcome::Refused;
  if (newKey == oldKey && !old.isUnspecified() && old.FilterLabel == edited.FilterLabel)
    return tFilterEditOutcome::Unchanged;
  if (!old.isUnspecified()) filters.RemoveFilter(oldKey);
  if (!filters.AddFilter(edited)) {
    if (!old.isUnspecified()) filters.AddFilter(old);
    return tFilterEditOutcome::Refused;
  }
  return tFilterEditOutcome::Replaced;
}

}  // namespace vvd::desktop
