/*
 * Turns the semicolon-separated resource text into rows and groups of ICMPv4 messages, and
 * converts between check marks and (type, code) pairs. LoadICMPv4TypeTree() splits each line,
 * drops those without two short numbers and hangs the lines of the group types under a group row.
 * The functions after it work on that tree without keeping state: one lists the checked pairs,
 * another sets the marks from such a list, so a choice can be stored and restored.
 */
#include "desktop/forms/anonymize/icmpv4_type_tree.h"

#include <QFile>

#include "base/errors.h"
#include "base/strict_number.h"
#include "desktop/forms/anonymize/list_texts.h"

// Q_INIT_RESOURCE declares an external function, so it has to be used outside any namespace;
// inside one the linker would not find the name.
static void InitialiseICMPv4TypesResource() { Q_INIT_RESOURCE(icmpv4_types); }

namespace vvd::desktop::anon {
namespace {

// An empty result means that the type gets no group and its lines become top-level rows.
std::string_view GroupDescription(std::int32_t type) {
  switch (type) {
    case 3: return "Destination unreachable";
    case 5: return "Redirect";
    case 11: return "Time exceeded";
    default: return {};
  }
}

// Empty fields are kept, so positions stay fixed: "3;;x" gives "3", "" and "x", and an empty line
// gives one empty field. The results are views into line, which must outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t semicolon = line.find(';', start);
    fields.push_back(line.substr(start, semicolon == std::string_view::npos ? std::string_view::npos
                                                                           : semicolon - start));
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  return fields;
}

// At most three characters are accepted, enough for 255. A conversion error becomes false, so one
// bad line is skipped and loading goes on.
bool ReadNumber(std::string_view text, std::int32_t& value) {
  if (text.empty() || text.size() >= 4) return false;
  try {
    value = StrictToInt32(text);
    return true;
  } catch (const ConversionError&) {
    return false;
  }
}

}  // namespace

std::vector<tICMPv4TypeRow> LoadICMPv4TypeTree(std::string_view resourceText) {
  std::vector<tICMPv4TypeRow> tree;
  // No group type is -1, so the first line of a group type opens its group.
  std::int32_t previousType = -1;
  for (const std::string& line : SplitFileLines(resourceText)) {
    const auto fields = Fields(line);
    std::int32_t type = 0;
    std::int32_t code = 0;
    if (fields.size() < 3 || !ReadNumber(fields[0], type) || !ReadNumber(fields[1], code)) continue;
    tICMPv4TypeNode node;
    node.ICMPType = type;
    node.ICMPCode = code;
    node.Description = std::string(fields[2]);
    node.ShowCode = true;
    const std::string_view group = GroupDescription(type);
    if (group.empty()) {
      node.ShowType = true;
      tree.push_back({node, {}});
    } else {
      // A group spans neighbouring lines of one type: types 3, 3, 5, 3 give the groups 3, 5 and 3.
      // Skipped lines leave previousType alone and so do not split a group.
      if (type != previousType) {
        tICMPv4TypeNode groupNode;
        groupNode.ICMPType = type;
        // Code -1 tells the group row from a child with code 0: (3, -1) is the group, (3, 0) its
        // child.
        groupNode.ICMPCode = -1;
        groupNode.Description = std::string(group);
        groupNode.ShowType = true;
        tree.push_back({groupNode, {}});
      }
      // The last row is the right group here: it was either just added or opened by the preceding
      // accepted line of the same type.
      tree.back().children.push_back(node);
    }
    previousType = type;
  }
  return tree;
}

std::string ICMPv4TypesResourceText() {
  // The resource has to be registered before its path can be opened. If opening fails, the empty
  // text leads to a tree without rows.
  InitialiseICMPv4TypesResource();
  QFile file(QStringLiteral(":/anonymize/ICMPv4Types"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string ICMPv4CellText(const tICMPv4TypeNode& node, int column) {
  switch (column) {
    // Rows under a group have ShowType false, so the type number stands on the group row and is
    // not repeated below it.
    case 0: return node.ShowType ? std::to_string(node.ICMPType) : std::string();
    case 1: return node.ShowCode ? std::to_string(node.ICMPCode) : std::string();
    case 2: return node.Description;
    default: return {};
  }
}

std::vector<tICMPv4TypeCode> CheckedTypeCodes(const std::vector<tICMPv4TypeRow>& tree) {
  std::vector<tICMPv4TypeCode> checked;
  for (const tICMPv4TypeRow& row : tree) {
    if (row.node.Checked) checked.push_back({row.node.ICMPType, row.node.ICMPCode});
    for (const tICMPv4TypeNode& child : row.children) {
      if (child.Checked) checked.push_back({child.ICMPType, child.ICMPCode});
    }
  }
  return checked;
}

void ApplyCheckedTypeCodes(std::vector<tICMPv4TypeRow>& tree, const std::vector<tICMPv4TypeCode>& checked) {
  for (tICMPv4TypeRow& row : tree) {
    row.node.Checked = false;
    for (tICMPv4TypeNode& child : row.children) child.Checked = false;
  }
  const auto matches = [](const tICMPv4TypeNode& node, const tICMPv4TypeCode& value) {
    return node.ICMPType == value.ICMPv4Type && node.ICMPCode == value.ICMPv4Code;
  };
  for (const tICMPv4TypeCode& value : checked) {
    bool found = false;
    for (tICMPv4TypeRow& row : tree) {
      if (matches(row.node, value)) {
        row.node.Checked = found = true;
        break;
      }
      for (tICMPv4TypeNode& child : row.children) {
        if (matches(child, value)) {
          child.Checked = found = true;
          break;
        }
      }
      // The break in the child loop leaves that loop alone; found carries the hit outwards, so a
      // second row with the same type and code stays unchecked.
      if (found) break;
    }
  }
}

void SetRowChecked(tICMPv4TypeRow& row, bool checked) {
  row.node.Checked = checked;
  for (tICMPv4TypeNode& child : row.children) child.Checked = checked;
}

}  // namespace vvd::desktop::anon
