#pragma once
// The schema of a settings file (every ".task" file and "preferences.db"): nineteen tables whose
// names begin with "form" and the unique index of element names. The statement texts are part
// of the format: files are compared by them, and a file created by this program holds them in
// its sqlite_master exactly (without the closing ";").
#include <array>
#include <string>
#include <string_view>

namespace vvd::desktop {

inline constexpr std::size_t kFormStorageStatementCount = 20;

// The twenty statements in their order, each ending in ";".
const std::array<std::string_view, kFormStorageStatementCount>& FormStorageSchemaStatements() noexcept;

// The twenty statements joined by CR LF (no line end after the last): the text a settings file
// is created with.
std::string FormStorageSchemaText();

// Joins statements by CR LF as the schema text does: how a settings file with task tables
// appends their statements to the base text.
std::string JoinSchemaStatements(std::string_view first, std::string_view second);

}  // namespace vvd::desktop
