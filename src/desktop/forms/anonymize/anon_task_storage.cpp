/*
 * Plugs the replacement lists and the ICMPv4 choice into the base store's steps: their table
 * definitions go before the base schema, their rows are taken from the live models on a store, and
 * a restore puts them back into the same models. Both models are held by reference and must
 * outlive this object.
 */
#include "desktop/forms/anonymize/anon_task_storage.h"

#include "desktop/forms/anonymize/anon_task_tables.h"

namespace vvd::desktop::anon {

tAnonTaskFormStorageManager::tAnonTaskFormStorageManager(QWidget& associatedForm, tAnonListSet& lists,
                                                         tICMPv4TypeModel& icmpv4Types)
    : tFormStorageManager(associatedForm), lists_(lists), icmpv4Types_(icmpv4Types) {}

std::string tAnonTaskFormStorageManager::getDBStructure() const {
  return AnonTaskTablesSchema() + tFormStorageManager::getDBStructure();
}

void tAnonTaskFormStorageManager::storeTaskTables(db::Connection& database) {
  StoreAnonTaskTables(database, lists_.Rows(), icmpv4Types_.Tree());
}

// Names only the pairs table; the ICMPv4 table may be absent, which its loader handles.
std::vector<std::string> tAnonTaskFormStorageManager::taskTablesRead() const { return {"formAnonPairs"}; }

void tAnonTaskFormStorageManager::retrieveTaskTables(db::Connection& database) {
  // Read whole before any model changes: a refused row leaves every list as it was.
  tAnonListRows rows = LoadAnonListRows(database);
  // Read before the first Load() too, so an error here also leaves the models untouched.
  const auto checked = LoadICMPv4TypeList(database);
  lists_.Load(std::move(rows));
  icmpv4Types_.LoadChecked(checked);
}

}  // namespace vvd::desktop::anon
