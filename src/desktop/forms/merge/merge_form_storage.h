#pragma once
// The merge task file's store: the form's controls (the base store), then in the same
// transaction the date picker's row, the interface mapping (when the form holds a mapper) and
// the filters. A store gives a task file lacking the four task tables what it lacks; a restore
// refuses such a file and leaves it as it is.
//
// Reading gives the filters, the picker's row and, through the form's hook, the mapping: the
// hook runs after the controls are restored, so that the mapping follows the restored mode.
#include <functional>
#include <string>

#include "desktop/forms/shared/file_time_scope.h"
#include "desktop/settings/form_storage_manager.h"
#include "filters/filter_set.h"
#include "frameprocessors/interface_mapper.h"

namespace vvd::desktop {

class tMergeTaskFormStorageManager : public tFormStorageManager {
public:
  // What the task tables hold besides the controls; the mapper may be null (no mapping tables
  // are written or read), the filter set must outlive the store.
  struct Tables {
    tInterfaceMapper* Mapper = nullptr;
    tFilterSet* Filters = nullptr;
    std::string DatePicker;  // written on a store
    // Runs on a restore after the controls, when a mapper is held: loads the mapping.
    std::function<void(db::Connection&)> RestoreMapping;
  };

  tMergeTaskFormStorageManager(QWidget& associatedForm, Tables tables);

  // The four task tables' statements followed directly by the base schema text.
  std::string getDBStructure() const override;

  // The picker's row as read by the last restore (empty when the file has none).
  const std::string& RestoredDatePicker() const noexcept { return restoredPicker_; }

protected:
  std::vector<std::string> taskTablesRead() const override;
  void storeTaskTables(db::Connection& database) override;
  void retrieveTaskTables(db::Connection& database) override;

private:
  Tables tables_;
  std::string restoredPicker_;
};

}  // namespace vvd::desktop
