#pragma once
// The filters of a task file (table "formFilters", shared by the extraction and merge task
// files) and the one rule for editing a filter of a form's list.
//
// formFilters holds one row per filter: `id` 1, 2, ... in the set's key order, `expression`
// the filter's JSON text with its label.
#include <string>

#include "database/connection.h"
#include "filters/filter_set.h"

namespace vvd::desktop {

// Writes every filter of the set (the table has been emptied by the settings store).
void StoreFiltersToDB(db::Connection& database, const tFilterSet& filters);
// Clears the set and adds the stored filters in id order (a duplicate is dropped by the set).
void LoadFiltersFromDB(db::Connection& database, tFilterSet& filters);

// What an edit did to the set.
enum class tFilterEditOutcome {
  Replaced,   // the old filter went, the edited one came (a label-only change too)
  Unchanged,  // the edited filter equals the old one, label included
  Refused     // the edited filter's key belongs to another filter, or it is unspecified
};
// Puts the edited filter in place of the one stored under oldKey. Nothing is removed before the
// edited filter is known to fit: a key of another filter, or an unspecified filter, changes
// nothing.
tFilterEditOutcome ApplyFilterEdit(tFilterSet& filters, const std::string& oldKey, const tFrameFilter& edited);

}  // namespace vvd::desktop
