/*
 * Presents the ICMPv4 message tree to Qt views and takes the user's check marks back into it. The
 * tree is loaded once by the constructor and keeps its shape afterwards; LoadChecked() and
 * setData() change the Checked flags alone. index() packs a position into row and internal id, and
 * parent() and Node() unpack it again, so these three have to agree on the encoding.
 * CheckedTypeCodes() reads the resulting choice from the same tree.
 */
#include "desktop/forms/anonymize/icmpv4_type_model.h"

namespace vvd::desktop::anon {

tICMPv4TypeModel::tICMPv4TypeModel(QObject* parent)
    : QAbstractItemModel(parent), tree_(LoadICMPv4TypeTree(ICMPv4TypesResourceText())) {}

// The anon:: prefix is needed: inside the class the member of the same name hides the free
// function.
std::vector<tICMPv4TypeCode> tICMPv4TypeModel::CheckedTypeCodes() const { return anon::CheckedTypeCodes(tree_); }

// The flags of any row can change here, so the model is reset instead of reporting single rows.
// Attached views drop their indexes and read everything again.
void tICMPv4TypeModel::LoadChecked(const std::vector<tICMPv4TypeCode>& checked) {
  beginResetModel();
  ApplyCheckedTypeCodes(tree_, checked);
  endResetModel();
}

QModelIndex tICMPv4TypeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= 3) return {};
  if (!parent.isValid()) {
    return row < static_cast<int>(tree_.size()) ? createIndex(row, column, quintptr{0}) : QModelIndex();
  }
  // Children have no children of their own, so the tree ends at two levels.
  if (parent.internalId() != 0) return {};
  const auto& group = tree_[static_cast<std::size_t>(parent.row())];
  if (row >= static_cast<int>(group.children.size())) return {};
  // For the second child under top-level row 2 this stores row 1 and id 3; parent() takes 1 off
  // the id and returns row 2.
  return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex tICMPv4TypeModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr{0});
}

int tICMPv4TypeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(tree_.size());
  // Children hang on column 0 of a top-level row, which is also the column parent() returns.
  if (parent.internalId() != 0 || parent.column() != 0) return 0;
  return static_cast<int>(tree_[static_cast<std::size_t>(parent.row())].children.size());
}

int tICMPv4TypeModel::columnCount(const QModelIndex&) const { return 3; }

const tICMPv4TypeNode* tICMPv4TypeModel::Node(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  if (index.internalId() == 0) return &tree_[static_cast<std::size_t>(index.row())].node;
  return &tree_[static_cast<std::size_t>(index.internalId() - 1)].children[static_cast<std::size_t>(index.row())];
}

QVariant tICMPv4TypeModel::data(const QModelIndex& index, int role) const {
  const tICMPv4TypeNode* node = Node(index);
  if (node == nullptr) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(ICMPv4CellText(*node, index.column()));
  if (role == Qt::CheckStateRole && index.column() == 0) return node->Checked ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool tICMPv4TypeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0) return false;
  // Qt::Checked is 2, so a partial state (1) counts as unchecked.
  const bool checked = value.toInt() == Qt::Checked;
  if (index.internalId() == 0) {
    auto& row = tree_[static_cast<std::size_t>(index.row())];
    SetRowChecked(row, checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // The children need a signal of their own because both corners of a dataChanged range must
    // share one parent. Without children the last row would be -1, which gives no valid index.
    if (!row.children.empty()) {
      emit dataChanged(this->index(0, 0, index), this->index(static_cast<int>(row.children.size()) - 1, 0, index),
                       {Qt::CheckStateRole});
    }
  } else {
    tree_[static_cast<std::size_t>(index.internalId() - 1)].children[static_cast<std::size_t>(index.row())].Checked = checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
  }
  return true;
}

Qt::ItemFlags tICMPv4TypeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // The checkable flag is set in each column, but data() returns a check state for column 0 alone,
  // so the other columns show no box.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant tICMPv4TypeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0: return QStringLiteral("Type");
    case 1: return QStringLiteral("Code");
    case 2: return QStringLiteral("Message");
    default: return {};
  }
}

}  // namespace vvd::desktop::anon
