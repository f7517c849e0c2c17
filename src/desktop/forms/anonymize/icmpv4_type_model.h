#pragma once
// The ICMPv4 message tree as a two-level item model with a check box on every row. Checking
// or unchecking a row gives its children the same state; a child never changes its group row
// (so the stored group checks stay what the user set).
#include <QAbstractItemModel>
#include <vector>

#include "desktop/forms/anonymize/icmpv4_type_tree.h"

namespace vvd::desktop::anon {

class tICMPv4TypeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  // Built from the resource built into the program.
  explicit tICMPv4TypeModel(QObject* parent = nullptr);

  const std::vector<tICMPv4TypeRow>& Tree() const noexcept { return tree_; }
  // (type, code) of the checked rows in tree order (ICMPv4RemoveByTypeCode).
  std::vector<tICMPv4TypeCode> CheckedTypeCodes() const;
  // Rows named by checked become checked, all others unchecked, without propagation.
  void LoadChecked(const std::vector<tICMPv4TypeCode>& checked);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  // The internal id of a child index is its group's row + 1; top-level rows carry 0.
  const tICMPv4TypeNode* Node(const QModelIndex& index) const;

  std::vector<tICMPv4TypeRow> tree_;
};

}  // namespace vvd::desktop::anon
