#pragma once
// The in-place editor of the payload string and SSID lists: a one-line edit spanning the
// column. Tab and Enter end the edit and keep the text; Esc ends it and restores the row's
// strings and its delta; Up and Down end it and move to the row above or below. While typing,
// the "Delta" column follows the text. When an edit ends, editing goes on: in the replacement
// of the same row when the original was edited and the replacement is empty, else in the
// original of a new blank row when the edited row was the last. A blank row that the form
// appended meanwhile (it keeps one below a row whose original is filled) is that new row: the
// row the editing began on stays "the last" through the edits that go on from it.
#include <QPointer>
#include <QStyledItemDelegate>

#include "desktop/forms/anonymize/replacement_list_model.h"

class QAbstractItemView;
class QKeyEvent;
class QLineEdit;
class QRect;

namespace vvd::desktop::anon {

class TPropertyEditLink : public QStyledItemDelegate {
  Q_OBJECT
public:
  TPropertyEditLink(tStringListModel& model, QAbstractItemView& view);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // True while a cell is being edited (the form keeps Tab for the editor meanwhile).
  bool CatchKeys() const noexcept { return editing_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // How an edit ended.
  enum class tEnd { Keep, Revert, Up, Down };
  // A new edit for the cell, its typing followed by the row's delta.
  QLineEdit* PrepareEdit(QWidget* parent, const QModelIndex& index) const;
  // The edit placed over the cell, which spans the column.
  void SetBounds(QWidget& editor, const QRect& cell) const;
  // A key pressed in the edit: whether it ended the edit (and is taken).
  bool EditKeyDown(QLineEdit& edit, const QKeyEvent& key);
  void EndEdit(QLineEdit& edit, tEnd how);
  void ContinueAfter(int row, int column, tEnd how);

  // Opens the editor on a cell as the continuation of the edit before.
  void ContinueIn(const QModelIndex& index);

  tStringListModel& model_;
  QAbstractItemView& view_;
  mutable bool editing_ = false;
  mutable QModelIndex editedIndex_;
  // The last row when the editing began; the row it went on to after that.
  mutable int lastRowOfEditing_ = -1;
  mutable bool continuing_ = false;
};

}  // namespace vvd::desktop::anon
