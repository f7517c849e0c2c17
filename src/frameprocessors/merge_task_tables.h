#pragma once
// The tables a merge task file holds besides the settings store's own: the filters of the
// task ("formFilters") and the interface mapping ("formFileList", "formFileInterfaces",
// "formTargetInterfaceList", written and read by tInterfaceMapper). The merge task form's
// settings store runs this script, followed by its base tables, when it creates a task file;
// the mapper works on any open connection that holds these tables.
#include <string_view>

#include "database/connection.h"

namespace vvd {

// The four CREATE TABLE statements in this order, joined by CR LF (their doubled blanks are
// kept as the task files have always had them).
extern const std::string_view kMergeTaskTablesScript;

// Runs the script on the connection (in one transaction).
void CreateMergeTaskTables(db::Connection& Database);
// Creates those of the four tables that the database lacks (the same statements with IF NOT
// EXISTS: SQLite keeps the same schema text), in one transaction or as a savepoint of the
// caller's; a task file written before the tables existed gains them so.
void CreateMissingMergeTaskTables(db::Connection& Database);

}  // namespace vvd
