/*
 * Keeps host names as a tree of labels that hangs from a root node ".", with a flat index from
 * each complete name's key to its node. AddFQDN grows the tree, the name list, the index and the
 * per-label counters together, and the lookups read them. Parents own their children, while the
 * indexes hold plain pointers into the tree. DisplayTree turns the tree or the name list into rows
 * and notes each row number in its node, where GetFQDNVirtualTreeNode reads it.
 */
#include "storage/fqdn_manager.h"

#include <algorithm>
#include <utility>

#include "base/general_helpers.h"

namespace vvd {

namespace {

// ASCII letters compared without case, then byte order, so that the order is total.
bool CaseInsensitiveLess(const std::string& a, const std::string& b) {
  const auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = lower(static_cast<unsigned char>(a[i]));
    const unsigned char y = lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Reached only by names that differ in nothing but case, such as "A.com" and "a.com".
  return a < b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// tFQDNDetailNode

tFQDNDetailNode::tFQDNDetailNode(std::string_view DomainName, tFQDNDetailNode* Parent)
    : name_(CutFQDNLabel(std::string(DomainName))), parent_(Parent) {}

tFQDNDetailNode::~tFQDNDetailNode() {
  // Take the children over and free them one level at a time from a work list, so that the
  // depth of the tree never becomes the depth of the call stack.
  std::vector<std::unique_ptr<tFQDNDetailNode>> pending = std::move(subDomains_);
  while (!pending.empty()) {
    std::unique_ptr<tFQDNDetailNode> node = std::move(pending.back());
    pending.pop_back();
    // Emptying the node first means its own destructor, run at the end of this pass, finds no
    // children to descend into.
    for (auto& child : node->subDomains_) pending.push_back(std::move(child));
    node->subDomains_.clear();
  }
}

tFQDNDetailNode* tFQDNDetailNode::SubDomain(const std::string& LabelKey) const noexcept {
  const auto found = subDomainIndex_.find(LabelKey);
  return found == subDomainIndex_.end() ? nullptr : found->second;
}

// The caller must have checked that LabelKey has no child yet. The index may keep a plain pointer
// because the node stays put when the owning vector grows.
tFQDNDetailNode& tFQDNDetailNode::addSubDomain(const std::string& LabelKey, std::string_view Label) {
  subDomains_.push_back(std::make_unique<tFQDNDetailNode>(Label, this));
  tFQDNDetailNode& node = *subDomains_.back();
  subDomainIndex_.emplace(LabelKey, &node);
  return node;
}

bool tFQDNDetailNode::AddAnswer(const tNameResolutionAnswer& NewAnswer) {
  if (!answerKeys_.insert(NewAnswer.DictionaryKey()).second) return false;
  answers_.push_back(NewAnswer);
  return true;
}

// ---------------------------------------------------------------------------------------------
// tFQDNManager

tFQDNManager::tFQDNManager(bool IgnoreCase) : root_(std::make_unique<tFQDNDetailNode>(".")), ignoreCase_(IgnoreCase) {}

std::string tFQDNManager::keyOf(std::string_view text) const {
  const std::string_view trimmed = TrimText(text);
  return ignoreCase_ ? LowerCaseAscii(trimmed) : std::string(trimmed);
}

tFQDNDetailNode* tFQDNManager::AddFQDN(const tFQDN& Value) {
  std::string key = keyOf(Value.FullFQDN);
  // A name without labels (blank, or a record whose labels were never set) has no node.
  if (key.empty() || Value.Elements.empty() || fullFQDNNodes_.contains(key)) {
    ++duplicatesAdded_;
    return nullptr;
  }
  tFQDNDetailNode* node = root_.get();
  for (std::size_t i = Value.Elements.size(); i-- > 0;) {
    const tFQDNLabel& label = Value.Elements[i];
    const std::string labelKey = CutFQDNLabel(keyOf(label));
    tFQDNDetailNode* next = node->SubDomain(labelKey);
    if (next == nullptr) {
      next = &node->addSubDomain(labelKey, TrimText(label));
      const auto [at, added] = labelCountIndex_.emplace(labelKey, labelCounts_.size());
      if (added)
        labelCounts_.push_back(tFQDNLabelCounter{labelKey, 1});
      else
        ++labelCounts_[at->second].UseCount;
    } else if (i == 0 && !next->fullFQDN_.empty()) {
      // Another spelling of a name already in the tree. Every node on the way existed, so
      // nothing has changed.
      ++duplicatesAdded_;
      return nullptr;
    }
    node = next;
  }
  node->fullFQDN_ = Value.FullFQDN;
  fullFQDNList_.push_back(key);
  // Moves the key away, so it has to follow the push_back.
  fullFQDNNodes_.emplace(std::move(key), node);
  return node;
}

bool tFQDNManager::FQDNExists(const tFQDN& Value) const { return fullFQDNNodes_.contains(keyOf(Value.FullFQDN)); }

tFQDNDetailNode* tFQDNManager::GetFDQNDetailNode(const tFQDN& Value) const {
  const auto found = fullFQDNNodes_.find(keyOf(Value.FullFQDN));
  return found == fullFQDNNodes_.end() ? nullptr : found->second;
}

// Finds a name by its labels instead of its full text, so another spelling of a stored name is
// found too. A node that is only part of longer names gives null.
tFQDNDetailNode* tFQDNManager::NodeOfLabels(const tFQDN& Value) const {
  if (Value.Elements.empty()) return nullptr;
  tFQDNDetailNode* node = root_.get();
  for (std::size_t i = Value.Elements.size(); i-- > 0 && node != nullptr;)
    node = node->SubDomain(CutFQDNLabel(keyOf(Value.Elements[i])));
  return node != nullptr && !node->fullFQDN_.empty() ? node : nullptr;
}

std::optional<std::size_t> tFQDNManager::GetFQDNVirtualTreeNode(const tFQDN& Value) const {
  const tFQDNDetailNode* node = GetFDQNDetailNode(Value);
  if (node == nullptr) return std::nullopt;
  return node->displayRow_;
}

tFQDNLabelCountList tFQDNManager::GetLabelCounters() const { return labelCounts_; }

std::vector<tFQDNDisplayRow> tFQDNManager::DisplayTree(bool AggregatedMode) {
  // A new showing: rows of the previous one are gone.
  {
    std::vector<tFQDNDetailNode*> pending{root_.get()};
    while (!pending.empty()) {
      tFQDNDetailNode* node = pending.back();
      pending.pop_back();
      // The flat mode gives rows to complete names only, so other nodes would otherwise keep old
      // row numbers.
      node->displayRow_.reset();
      for (const auto& child : node->subDomains_) pending.push_back(child.get());
    }
  }

  std::vector<tFQDNDisplayRow> rows;
  if (AggregatedMode) {
    // Depth first in creation order, without recursion (see the destructor).
    struct tPending {
      tFQDNDetailNode* node;
      std::optional<std::size_t> parentRow;
    };
    std::vector<tPending> pending;
    const auto pushChildren = [&pending](const tFQDNDetailNode& node, std::optional<std::size_t> row) {
      // Pushed in reverse, so that the first child is popped first.
      for (auto child = node.subDomains_.rbegin(); child != node.subDomains_.rend(); ++child)
        pending.push_back(tPending{child->get(), row});
    };
    pushChildren(*root_, std::nullopt);
    while (!pending.empty()) {
      // A copy, since pushChildren below may reallocate the vector.
      const tPending next = pending.back();
      pending.pop_back();
      std::string caption = next.node->name_;
      if (!next.node->subDomains_.empty())
        caption += " (" + std::to_string(next.node->subDomains_.size()) + ")";
      // Taken before the push, so it is the index of the new row; a parent's row therefore
      // precedes its children's.
      next.node->displayRow_ = rows.size();
      rows.push_back(tFQDNDisplayRow{std::move(caption), next.parentRow, next.node});
      pushChildren(*next.node, next.node->displayRow_);
    }
  } else {
    // Sorts a copy, which leaves fullFQDNList_ in the order of adding.
    std::vector<std::string> names = fullFQDNList_;
    std::sort(names.begin(), names.end(), CaseInsensitiveLess);
    for (const std::string& name : names) {
      tFQDNDetailNode* node = fullFQDNNodes_.at(name);
      node->displayRow_ = rows.size();
      rows.push_back(tFQDNDisplayRow{node->fullFQDN_, std::nullopt, node});
    }
  }
  return rows;
}

}  // namespace vvd
