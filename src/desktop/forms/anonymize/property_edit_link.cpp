/*
 * Edits a string pair in place and leads the user from cell to cell. PrepareEdit() opens the edit
 * and previews the length delta while typing; the stored strings change when the view calls
 * setModelData(). Keys that end an edit pass through eventFilter() and EditKeyDown() to EndEdit(),
 * which commits or reverts, closes the editor and queues ContinueAfter() to choose the next cell.
 * The mutable fields carry the state from one edit to the next, since Qt's createEditor() is
 * const.
 */
#include "desktop/forms/anonymize/property_edit_link.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "base/windows1252.h"

namespace vvd::desktop::anon {

// The view becomes the parent and so deletes the delegate. The model is held by reference and has
// to outlive it.
TPropertyEditLink::TPropertyEditLink(tStringListModel& model, QAbstractItemView& view)
    : QStyledItemDelegate(&view), model_(model), view_(view) {}

QWidget* TPropertyEditLink::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  return PrepareEdit(parent, index);
}

QLineEdit* TPropertyEditLink::PrepareEdit(QWidget* parent, const QModelIndex& index) const {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QStringLiteral("PropertyEdit"));
  edit->setFrame(false);
  edit->installEventFilter(const_cast<TPropertyEditLink*>(this));
  editing_ = true;
  editedIndex_ = index;
  // An edit the user opens notes the last row afresh; a continued one keeps the row that
  // ContinueAfter() has set. The flag counts for one edit.
  if (!continuing_) lastRowOfEditing_ = model_.rowCount() - 1;
  continuing_ = false;
  const int row = index.row();
  const int column = index.column();
  // The delta follows the typing: the edited text against the row's other string.
  connect(edit, &QLineEdit::textEdited, this, [this, row, column](const QString& text) {
    // The row number was captured when the edit opened, and the list may have become shorter
    // since.
    if (row >= model_.rowCount()) return;
    model_.UpdateRow(row, [&text, column](tStringReplacementNode& node) {
      // A copy of the pair takes the typed text, so the stored strings stay as they were for Esc.
      // The text is converted first because the pair holds Windows-1252, where "é" is one byte and
      // not two as in UTF-8.
      tANSIStringPair pair = node.Strings;
      (column == 0 ? pair.original : pair.replacement) = UTF8ToWindows1252(text.toStdString());
      node.LengthDelta = static_cast<std::int32_t>(pair.getLengthDelta());
    });
  });
  return edit;
}

void TPropertyEditLink::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* edit = qobject_cast<QLineEdit*>(editor);
  // Only when the edit opens: the view calls this again on every change of the row, and the
  // delta that follows the typing changes the row.
  if (edit == nullptr || edit->property("filled").toBool()) return;
  edit->setProperty("filled", true);
  edit->setText(index.column() <= 1 ? index.data(Qt::EditRole).toString() : QString());
}

void TPropertyEditLink::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* edit = qobject_cast<QLineEdit*>(editor);
  if (edit == nullptr || index.column() > 1) return;
  // Unchanged text is not written, which spares the model a change without effect.
  if (edit->text() != index.data(Qt::EditRole).toString()) model->setData(index, edit->text(), Qt::EditRole);
}

void TPropertyEditLink::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const {
  SetBounds(*editor, option.rect);
}

void TPropertyEditLink::SetBounds(QWidget& editor, const QRect& cell) const {
  // The cell's rectangle is the column's width in a tree view: the edit spans the column.
  editor.setGeometry(cell);
}

bool TPropertyEditLink::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  // Returning true takes the key. The base delegate handles Tab, Enter and Esc as well and would
  // otherwise end the same edit again.
  if (edit != nullptr && event->type() == QEvent::KeyPress && EditKeyDown(*edit, *static_cast<QKeyEvent*>(event)))
    return true;
  return QStyledItemDelegate::eventFilter(watched, event);
}

bool TPropertyEditLink::EditKeyDown(QLineEdit& edit, const QKeyEvent& key) {
  // Arrow keys may arrive with the keypad modifier, so it is ignored. With Shift, Ctrl or Alt, Up
  // and Down go on to the edit.
  const bool plain = (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter: EndEdit(edit, tEnd::Keep); return true;
    case Qt::Key_Escape: EndEdit(edit, tEnd::Revert); return true;
    case Qt::Key_Up:
      if (!plain) return false;
      EndEdit(edit, tEnd::Up);
      return true;
    case Qt::Key_Down:
      if (!plain) return false;
      EndEdit(edit, tEnd::Down);
      return true;
    default: return false;
  }
}

void TPropertyEditLink::EndEdit(QLineEdit& edit, tEnd how) {
  const QModelIndex index = editedIndex_;
  editing_ = false;
  if (how == tEnd::Revert) {
    if (index.isValid()) {
      // The row's strings were never changed: its delta is computed from them again.
      model_.UpdateRow(index.row(), [](tStringReplacementNode& node) {
        node.LengthDelta = static_cast<std::int32_t>(node.Strings.getLengthDelta());
      });
    }
    emit closeEditor(&edit, QAbstractItemDelegate::RevertModelCache);
  } else {
    // The commit has to precede the close, as the view reads the text from the editor. NoHint
    // stops the view from choosing the next cell, which ContinueAfter() does.
    emit commitData(&edit);
    emit closeEditor(&edit, QAbstractItemDelegate::NoHint);
  }
  if (!index.isValid()) return;
  const int row = index.row();
  const int column = index.column();
  // After the editor has gone.
  QTimer::singleShot(0, this, [this, row, column, how] { ContinueAfter(row, column, how); });
}

void TPropertyEditLink::ContinueAfter(int row, int column, tEnd how) {
  // Rows may have been removed between the end of the edit and this delayed call.
  if (row >= model_.rowCount()) return;
  if (how == tEnd::Up || how == tEnd::Down) {
    // Clamped to the list: Up in row 0 stays in row 0, and Down in the last row stays there.
    const int next = std::clamp(row + (how == tEnd::Up ? -1 : 1), 0, model_.rowCount() - 1);
    view_.setCurrentIndex(model_.index(next, column));
    return;
  }
  if (how == tEnd::Revert) return;
  if (column == 0 && model_.At(row).Strings.replacement.empty()) {
    ContinueIn(model_.index(row, 1));
    return;
  }
  // Say editing began in row 4, the last. If the form has since added a blank row 5, last is 5 and
  // editing goes on there; if not, last is still 4 and a row is appended. An edit that began in
  // row 2 of these ends here.
  const int last = model_.rowCount() - 1;
  // The blank row below, when the form has appended it since the editing began; else a new one.
  const bool blankBelow = row == lastRowOfEditing_ && row + 1 == last &&
                          model_.At(last).Strings.original.empty() && model_.At(last).Strings.replacement.empty();
  if (row != last && !blankBelow) return;
  const int next = blankBelow ? last : model_.Append(tStringReplacementNode{});
  // The new row now counts as the last, so the same test works when its own edit ends.
  lastRowOfEditing_ = next;
  ContinueIn(model_.index(next, 0));
}

void TPropertyEditLink::ContinueIn(const QModelIndex& index) {
  view_.setCurrentIndex(index);
  continuing_ = true;
  view_.edit(index);
  // PrepareEdit() has cleared the flag if an editor opened. If none did, clearing it here keeps
  // the user's next edit from passing as a continuation.
  continuing_ = false;
}

}  // namespace vvd::desktop::anon
