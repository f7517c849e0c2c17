/*
 * Builds a two-level tree once, in the constructor, as a flat vector of nodes that refer to each
 * other by their position in it, and answers the view from that vector. The position, called the
 * node number, travels in each QModelIndex as its internal id: index() and indexOfNode() put it
 * in, and parent(), rowCount(), data() and pageOf() take it out again. No node is added or removed
 * after construction, so the numbers stay valid; only the marks change later, through setMark(),
 * which tells the view.
 */
#include "desktop/forms/anonymize/anon_navigation_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <algorithm>

namespace vvd::desktop::anon {

tAnonNavigationModel::tAnonNavigationModel(QObject* parent) : QAbstractItemModel(parent) {
  // Appends a node and enters its number under its parent, or at top level for -1. A group has to
  // be added before its children, which need its returned number, and rows appear in the order of
  // these calls.
  const auto add = [this](const char* caption, int page, int parentNode) {
    nodes_.push_back({QString::fromUtf8(caption), page, 0, parentNode, {}});
    const int node = static_cast<int>(nodes_.size()) - 1;
    if (parentNode < 0) {
      topLevel_.push_back(node);
    } else {
      // Reached by number because the push_back above may have moved the nodes in memory.
      nodes_[static_cast<std::size_t>(parentNode)].children.push_back(node);
    }
    return node;
  };
  // Also records the row as the page's own. Groups go through add() alone, so "Layer 2", which
  // opens the Ethernet page too, does not take the Ethernet row's place in nodeOfPage_.
  const auto page = [&](const char* caption, tAnonPage which, int parentNode) {
    nodeOfPage_[static_cast<std::size_t>(which)] = add(caption, static_cast<int>(which), parentNode);
  };
  page("Payload", tAnonPage::Payload, -1);
  page("PCAPng", tAnonPage::PCAPng, -1);
  // A group opens the page of its most used layer, not always its first child.
  const int layer2 = add("Layer 2", static_cast<int>(tAnonPage::Ethernet), -1);
  page("802.11", tAnonPage::WiFi, layer2);
  page("Ethernet", tAnonPage::Ethernet, layer2);
  page("VLAN", tAnonPage::VLAN, layer2);
  page("Tunnel", tAnonPage::Tunnel, layer2);
  const int layer3 = add("Layer 3", static_cast<int>(tAnonPage::IPv4), -1);
  page("IPv4", tAnonPage::IPv4, layer3);
  page("IPv6", tAnonPage::IPv6, layer3);
  page("ICMPv4", tAnonPage::ICMPv4, layer3);
  page("ICMPv6", tAnonPage::ICMPv6, layer3);
  const int layer4 = add("Layer 4", static_cast<int>(tAnonPage::TCP), -1);
  page("TCP", tAnonPage::TCP, layer4);
  page("UDP", tAnonPage::UDP, layer4);
  const int support = add("Support", static_cast<int>(tAnonPage::DHCPv4), -1);
  page("DHCPv4", tAnonPage::DHCPv4, support);
  const int application = add("Application", static_cast<int>(tAnonPage::RTPS), -1);
  page("RTPS", tAnonPage::RTPS, application);
  page("Output", tAnonPage::Output, -1);
  page("Settings", tAnonPage::Settings, -1);
}

// A node does not store its row, so its number is searched among its siblings: Ethernet is node 4
// and the children of "Layer 2" are 3, 4, 5 and 6, which gives row 1.
int tAnonNavigationModel::rowInParent(int node) const {
  const int parentNode = nodes_[static_cast<std::size_t>(node)].parent;
  const std::vector<int>& siblings = parentNode < 0 ? topLevel_ : nodes_[static_cast<std::size_t>(parentNode)].children;
  return static_cast<int>(std::find(siblings.begin(), siblings.end(), node) - siblings.begin());
}

// Must give the same row, column and id as index() does for the node, since Qt compares indexes by
// these.
QModelIndex tAnonNavigationModel::indexOfNode(int node) const {
  return createIndex(rowInParent(node), 0, static_cast<quintptr>(node));
}

int tAnonNavigationModel::pageOf(const QModelIndex& index) const {
  if (!index.isValid()) return -1;
  return nodes_[static_cast<std::size_t>(index.internalId())].page;
}

QModelIndex tAnonNavigationModel::indexOfPage(tAnonPage page) const {
  return indexOfNode(nodeOfPage_[static_cast<std::size_t>(page)]);
}

// Bits outside mark keep their state: with bold (0x04) set, adding red (0x02) gives 0x06, and
// clearing bold then leaves 0x02.
void tAnonNavigationModel::setMark(tAnonPage page, std::uint8_t mark, bool on) {
  Node& node = nodes_[static_cast<std::size_t>(nodeOfPage_[static_cast<std::size_t>(page)])];
  const std::uint8_t before = node.marks;
  node.marks = on ? static_cast<std::uint8_t>(node.marks | mark) : static_cast<std::uint8_t>(node.marks & ~mark);
  if (node.marks == before) return;
  const QModelIndex row = indexOfPage(page);
  emit dataChanged(row, row, {Qt::FontRole, Qt::ForegroundRole});
}

std::uint8_t tAnonNavigationModel::marks(tAnonPage page) const {
  return nodes_[static_cast<std::size_t>(nodeOfPage_[static_cast<std::size_t>(page)])].marks;
}

QModelIndex tAnonNavigationModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const std::vector<int>& rows =
      parent.isValid() ? nodes_[static_cast<std::size_t>(parent.internalId())].children : topLevel_;
  if (row >= static_cast<int>(rows.size())) return {};
  return createIndex(row, 0, static_cast<quintptr>(rows[static_cast<std::size_t>(row)]));
}

QModelIndex tAnonNavigationModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const int parentNode = nodes_[static_cast<std::size_t>(child.internalId())].parent;
  return parentNode < 0 ? QModelIndex() : indexOfNode(parentNode);
}

int tAnonNavigationModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children. An invalid parent has column -1, so it passes on to the top level.
  if (parent.column() > 0) return 0;
  if (!parent.isValid()) return static_cast<int>(topLevel_.size());
  return static_cast<int>(nodes_[static_cast<std::size_t>(parent.internalId())].children.size());
}

int tAnonNavigationModel::columnCount(const QModelIndex&) const { return 1; }

// An empty variant leaves the view's own font or colour in place, so a cleared mark restores the
// plain look.
QVariant tAnonNavigationModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node& node = nodes_[static_cast<std::size_t>(index.internalId())];
  switch (role) {
    case Qt::DisplayRole:
      return node.caption;
    case kPageRole:
      return node.page;
    case Qt::FontRole:
      if ((node.marks & kMarkBold) != 0) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    case Qt::ForegroundRole:
      if ((node.marks & kMarkRed) != 0) return QBrush(QColor(Qt::red));
      return {};
    default:
      return {};
  }
}

}  // namespace vvd::desktop::anon
