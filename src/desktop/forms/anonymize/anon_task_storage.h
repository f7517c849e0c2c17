#pragma once
// The settings store of the anonymisation form: the base store keeps the form's controls, and
// this class adds the replacement lists and the ICMPv4 checks to the same file, inside the
// store's one transaction (a failure keeps the old file). A restore reads the lists after the
// controls; a file without the lists' table is refused, one without the ICMPv4 table (older)
// loads with no ICMPv4 type checked and stays as it is.
//
//   tAnonTaskFormStorageManager store(form, lists, icmpv4Types);
//   store.storeFormToDB(path, "TaskAnonymize");
#include "desktop/forms/anonymize/anon_list_set.h"
#include "desktop/forms/anonymize/icmpv4_type_model.h"
#include "desktop/settings/form_storage_manager.h"

namespace vvd::desktop::anon {

class tAnonTaskFormStorageManager : public tFormStorageManager {
public:
  tAnonTaskFormStorageManager(QWidget& associatedForm, tAnonListSet& lists, tICMPv4TypeModel& icmpv4Types);

  // The two task tables' statements, then the base schema, without a separator between.
  std::string getDBStructure() const override;

protected:
  std::vector<std::string> taskTablesRead() const override;
  void storeTaskTables(db::Connection& database) override;
  // A conversion error of a row propagates as it is, with the lists read before it loaded.
  void retrieveTaskTables(db::Connection& database) override;

private:
  tAnonListSet& lists_;
  tICMPv4TypeModel& icmpv4Types_;
};

}  // namespace vvd::desktop::anon
