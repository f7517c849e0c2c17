#pragma once
// The view of one replacement list: a flat tree view with uniform rows over a list model.
// Keys of the ten address, port, socket and VLAN lists: Enter edits the focused cell, Left and
// Right move the focused column (stopping at the edges), Delete asks to delete every selected
// row. With a character set (the MAC list's hex digits and ":"), other typed characters are
// dropped.
#include <QTreeView>
#include <string>
#include <vector>

class QAbstractButton;

namespace vvd::desktop::anon {

class tReplacementListView : public QTreeView {
  Q_OBJECT
public:
  explicit tReplacementListView(QWidget* parent = nullptr);

  // Several rows or one row selectable.
  void setSeveralRowsSelectable(bool several);
  void setListKeys(bool on) noexcept { listKeys_ = on; }
  void setTypedCharacters(std::string characters) { typedCharacters_ = std::move(characters); }

  // Selected row numbers, ascending.
  std::vector<std::size_t> SelectedRows() const;
  // The focused row, -1 when none.
  int FocusedRow() const;

signals:
  void deleteSelectedRequested();

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  bool listKeys_ = true;
  std::string typedCharacters_;
};

// Edit and Remove follow the selection: Edit with exactly one selected row (unless
// editNeedsOneRow is false, as for the VLAN list), Remove with a focused row. A double click
// clicks Edit.
void FollowSelection(tReplacementListView& view, QAbstractButton* edit, QAbstractButton* remove,
                     bool editNeedsOneRow = true);

}  // namespace vvd::desktop::anon
