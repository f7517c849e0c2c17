#pragma once
// The ICMPv4 message choice of the anonymisation form: rows built from the "ICMPv4Types"
// resource (lines "Type;Code;Description;Query;Error", CR LF), grouped under "Destination
// unreachable", "Redirect" and "Time exceeded" for types 3, 5 and 11. Every line gets its row,
// so both type-12 messages can be chosen. Plain values; icmpv4_type_model.h shows them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/replacement_values.h"

namespace vvd::desktop::anon {

struct tICMPv4TypeNode {
  std::int32_t ICMPType = 0;
  std::int32_t ICMPCode = -1;  // -1 on a group row
  std::string Description;
  bool ShowType = false;
  bool ShowCode = false;
  bool Checked = false;
};

// A top-level row and, for the group types, its children.
struct tICMPv4TypeRow {
  tICMPv4TypeNode node;
  std::vector<tICMPv4TypeNode> children;
};

// Reads the resource text; a line whose first field is 4 or more characters long (the header)
// or holds no number is skipped.
std::vector<tICMPv4TypeRow> LoadICMPv4TypeTree(std::string_view resourceText);

// The text of the resource built into the program.
std::string ICMPv4TypesResourceText();

// Cell texts: "Type", "Code", "Message".
std::string ICMPv4CellText(const tICMPv4TypeNode& node, int column);

// (type, code) of every checked row in tree order, group rows included (code -1).
std::vector<tICMPv4TypeCode> CheckedTypeCodes(const std::vector<tICMPv4TypeRow>& tree);

// Every row unchecked, then for each (type, code) the first row in tree order with that type
// and code checked; the others are ignored. Nothing propagates between rows.
void ApplyCheckedTypeCodes(std::vector<tICMPv4TypeRow>& tree, const std::vector<tICMPv4TypeCode>& checked);

// A group row's check state given to its children.
void SetRowChecked(tICMPv4TypeRow& row, bool checked);

}  // namespace vvd::desktop::anon
