#pragma once
// The domain names seen in DNS traffic as a tree of labels, from the top-level label down: a
// node per label, the full names at the nodes where they end, the distinct answers of each name
// and a counter per label text.
//
// "www.example.com" and "mail.example.com" give the root ".", one node "com", one node
// "example" below it and the nodes "www" and "mail" below that, which carry the full names.
// Adding "example.com" later gives the existing "example" node its full name.
//
// Keys of names and labels are their texts with the surrounding blanks removed, in lower case
// (ASCII letters) when IgnoreCase is set. A name is refused (counted in DuplicatesAdded, null
// returned) when it is blank, when its key is already present, or when its labels lead to a node
// that already carries a name: names that differ only in blanks around their labels, or in
// label bytes past the 63 that a label keeps, are one name in the tree.
//
// The tree is plain data: a view shows it through DisplayTree, whose rows each node remembers
// (VirtualTreeNode) until the next DisplayTree. Children and label counters keep the order in
// which they were first made. Nodes are owned by their parent; pointers to them stay valid as
// long as the manager (moving the manager keeps them).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/domain_names.h"

namespace vvd {

class tFQDNDetailNode {
public:
  // A node for one label (cut to 63 bytes, never inside a UTF-8 character).
  explicit tFQDNDetailNode(std::string_view DomainName, tFQDNDetailNode* Parent = nullptr);
  // Frees the whole subtree without recursion: a name of many thousand labels is one deep path.
  ~tFQDNDetailNode();
  tFQDNDetailNode(const tFQDNDetailNode&) = delete;
  tFQDNDetailNode& operator=(const tFQDNDetailNode&) = delete;

  const tFQDNLabel& Name() const noexcept { return name_; }
  tFQDNDetailNode* Parent() const noexcept { return parent_; }
  // The full name when a name ends at this node, else empty.
  const std::string& FullFQDN() const noexcept { return fullFQDN_; }

  // The labels one level down, in order of creation.
  const std::vector<std::unique_ptr<tFQDNDetailNode>>& SubDomains() const noexcept { return subDomains_; }
  // The sub-domain filed under the label key, or null.
  tFQDNDetailNode* SubDomain(const std::string& LabelKey) const noexcept;

  // Adds the answer unless one of the same DictionaryKey is present; true when added.
  bool AddAnswer(const tNameResolutionAnswer& NewAnswer);
  // The distinct answers of the name ending here, in order of arrival.
  const std::vector<tNameResolutionAnswer>& Answers() const noexcept { return answers_; }

  // The row of the last DisplayTree that shows this node, if any.
  std::optional<std::size_t> VirtualTreeNode() const noexcept { return displayRow_; }

private:
  friend class tFQDNManager;

  tFQDNDetailNode& addSubDomain(const std::string& LabelKey, std::string_view Label);

  tFQDNLabel name_;
  tFQDNDetailNode* parent_ = nullptr;
  std::vector<std::unique_ptr<tFQDNDetailNode>> subDomains_;
  std::unordered_map<std::string, tFQDNDetailNode*> subDomainIndex_;
  std::vector<tNameResolutionAnswer> answers_;
  std::unordered_set<std::string> answerKeys_;
  std::string fullFQDN_;
  std::optional<std::size_t> displayRow_;
};

struct tFQDNLabelCounter {
  tFQDNLabel FQDNLabel;
  std::int32_t UseCount = 0;
};
using tFQDNLabelCountList = std::vector<tFQDNLabelCounter>;

// One row of a shown tree. Rows come parents first; ParentRow is the row of the parent (none
// for a top-level row).
struct tFQDNDisplayRow {
  std::string Caption;
  std::optional<std::size_t> ParentRow;
  const tFQDNDetailNode* Node = nullptr;
};

class tFQDNManager {
public:
  explicit tFQDNManager(bool IgnoreCase);
  tFQDNManager(tFQDNManager&&) noexcept = default;
  tFQDNManager& operator=(tFQDNManager&&) noexcept = default;
  tFQDNManager(const tFQDNManager&) = delete;
  tFQDNManager& operator=(const tFQDNManager&) = delete;

  bool IgnoreCase() const noexcept { return ignoreCase_; }
  // Applies to names and labels added from then on.
  void setIgnoreCase(bool Value) noexcept { ignoreCase_ = Value; }
  // Number of full names.
  std::int32_t count() const noexcept { return static_cast<std::int32_t>(fullFQDNNodes_.size()); }
  // Names refused as blank or already present.
  std::int32_t DuplicatesAdded() const noexcept { return duplicatesAdded_; }

  // The node of the name's first label, or null when the name was refused.
  tFQDNDetailNode* AddFQDN(const tFQDN& Value);
  bool FQDNExists(const tFQDN& Value) const;
  tFQDNDetailNode* GetFDQNDetailNode(const tFQDN& Value) const;
  // The node the name's labels lead to when it carries a name (this one or another spelling
  // of it), else null.
  tFQDNDetailNode* NodeOfLabels(const tFQDN& Value) const;
  // The row of the last DisplayTree that shows the name's node, if any.
  std::optional<std::size_t> GetFQDNVirtualTreeNode(const tFQDN& Value) const;
  // One entry per label key, in order of first use: the label key and the number of nodes
  // that carry it.
  tFQDNLabelCountList GetLabelCounters() const;

  // Aggregated: the tree below the root, parents before children, each captioned with its
  // label, or its label, " (", its number of sub-domains and ")" when it has any. Flat: one
  // top-level row per full name (its node's name as added), sorted by the names' keys without
  // regard to letter case. Each node shown remembers its row; every other node forgets its old
  // one.
  std::vector<tFQDNDisplayRow> DisplayTree(bool AggregatedMode);

  // The root, labelled ".".
  const tFQDNDetailNode& RootNode() const noexcept { return *root_; }
  // Every full name added, in its key form, in order of adding.
  const std::vector<std::string>& FullFQDNList() const noexcept { return fullFQDNList_; }

private:
  std::string keyOf(std::string_view text) const;

  std::unique_ptr<tFQDNDetailNode> root_;
  std::unordered_map<std::string, tFQDNDetailNode*> fullFQDNNodes_;
  std::vector<tFQDNLabelCounter> labelCounts_;
  std::unordered_map<std::string, std::size_t> labelCountIndex_;
  std::vector<std::string> fullFQDNList_;
  std::int32_t duplicatesAdded_ = 0;
  bool ignoreCase_ = false;
};

}  // namespace vvd
