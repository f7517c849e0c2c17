/*
 * Shows a flat replacement list and handles its keys before the tree view sees them. With list
 * keys on and no cell editor open, Enter, Left, Right and Delete become commands; other keys pass
 * the typed character filter and then reach the base class. Deletion is only signalled, so the
 * receiver removes the rows. FollowSelection ties two optional buttons to the focus and selection
 * of a view that already has its model.
 */
#include "desktop/forms/anonymize/replacement_list_view.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>

#include "desktop/forms/shared/key_filter.h"

namespace vvd::desktop::anon {

tReplacementListView::tReplacementListView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(false);
  setItemsExpandable(false);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSeveralRowsSelectable(true);
  header()->setStretchLastSection(true);
}

void tReplacementListView::setSeveralRowsSelectable(bool several) {
  setSelectionMode(several ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

std::vector<std::size_t> tReplacementListView::SelectedRows() const {
  std::vector<std::size_t> rows;
  if (selectionModel() == nullptr) return rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(static_cast<std::size_t>(index.row()));
  // selectedRows() promises no order, and rows picked one by one can come in the order of the
  // clicks, so the ascending order is made here.
  std::sort(rows.begin(), rows.end());
  return rows;
}

int tReplacementListView::FocusedRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

void tReplacementListView::keyPressEvent(QKeyEvent* event) {
  if (listKeys_ && state() != QAbstractItemView::EditingState) {
    const QModelIndex current = currentIndex();
    const int lastColumn = model() != nullptr ? model()->columnCount() - 1 : 0;
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (current.isValid()) edit(current);
        return;
      case Qt::Key_Left:
      case Qt::Key_Right:
        if (current.isValid()) {
          // Clamped to the existing columns: with three columns, Right on column 2 gives 3 and
          // falls back to 2, and Left on column 0 gives -1 and stays at 0.
          const int column = std::clamp(current.column() + (event->key() == Qt::Key_Left ? -1 : 1), 0, lastColumn);
          // NoUpdate moves the focus alone; the selected rows stay as they are.
          selectionModel()->setCurrentIndex(current.siblingAtColumn(column), QItemSelectionModel::NoUpdate);
        }
        return;
      case Qt::Key_Delete:
        emit deleteSelectedRequested();
        return;
      default:
        break;
    }
  }
  if (!typedCharacters_.empty() && !event->text().isEmpty()) {
    const std::u32string typed = event->text().toStdU32String();
    const bool shortcut = (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
    if (!TypedKeyPasses(typed, shortcut, typedCharacters_)) return;
  }
  QTreeView::keyPressEvent(event);
}

void FollowSelection(tReplacementListView& view, QAbstractButton* edit, QAbstractButton* remove, bool editNeedsOneRow) {
  // The buttons are held as plain pointers, so they must live as long as the view, whose
  // destruction ends these connections.
  const auto update = [&view, edit, remove, editNeedsOneRow] {
    const bool focused = view.FocusedRow() >= 0;
    const bool oneSelected = view.SelectedRows().size() == 1;
    if (edit != nullptr) edit->setEnabled(focused && (!editNeedsOneRow || oneSelected));
    if (remove != nullptr) remove->setEnabled(focused);
  };
  // setModel gives a view a new selection model, so the model must be set before this call and not
  // replaced afterwards.
  QObject::connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, &view, update);
  QObject::connect(view.selectionModel(), &QItemSelectionModel::currentChanged, &view, update);
  QObject::connect(view.model(), &QAbstractItemModel::modelReset, &view, update);
  QObject::connect(view.model(), &QAbstractItemModel::rowsRemoved, &view, update);
  if (edit != nullptr) {
    QObject::connect(&view, &QAbstractItemView::doubleClicked, edit, [edit] {
      if (edit->isEnabled()) edit->click();
    });
  }
  update();
}

}  // namespace vvd::desktop::anon
