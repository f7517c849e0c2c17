#pragma once
// The navigation tree of the anonymisation form: sixteen page rows, some under the group rows
// "Layer 2", "Layer 3", "Layer 4", "Support" and "Application". Every row carries a page index
// (a group row the page it opens) and marks: bold while the page's settings change the output,
// red while the Output page warns. Marks reach the view only through the font and foreground
// roles.
#include <QAbstractItemModel>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/forms/anonymize/anon_form_hints.h"

namespace vvd::desktop::anon {

class tAnonNavigationModel final : public QAbstractItemModel {
  Q_OBJECT

 public:
  static constexpr std::uint8_t kMarkRed = 0x02;   // bit 1
  static constexpr std::uint8_t kMarkBold = 0x04;  // bit 2
  static constexpr int kPageRole = Qt::UserRole + 1;

  explicit tAnonNavigationModel(QObject* parent = nullptr);

  // The page a row opens; -1 for an invalid index.
  int pageOf(const QModelIndex& index) const;
  // The row of a page (never a group row).
  QModelIndex indexOfPage(tAnonPage page) const;
  // Sets or clears a mark of the page's row; the view repaints that row only when it changed.
  void setMark(tAnonPage page, std::uint8_t mark, bool on);
  std::uint8_t marks(tAnonPage page) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  struct Node {
    QString caption;
    int page = 0;
    std::uint8_t marks = 0;
    int parent = -1;             // node number of the group row, -1 at top level
    std::vector<int> children;   // node numbers
  };
  int rowInParent(int node) const;
  QModelIndex indexOfNode(int node) const;

  std::vector<Node> nodes_;
  std::vector<int> topLevel_;
  std::array<int, kAnonPageCount> nodeOfPage_{};
};

}  // namespace vvd::desktop::anon
