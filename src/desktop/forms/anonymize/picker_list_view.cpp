/*
 * Collects typed keys into a search text and moves the current row to the match. The view searches
 * the text vector of its tPickerTextModel directly, so keyboardSearch() does nothing with another
 * model. The search text and the time of the last key live in the view between calls.
 */
#include "desktop/forms/anonymize/picker_list_view.h"

#include <QApplication>
#include <QDateTime>

#include "desktop/forms/anonymize/address_picker_logic.h"

namespace vvd::desktop::anon {

int tPickerTextModel::rowCount(const QModelIndex& parent) const {
  // A flat list: rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(texts_.size());
}

QVariant tPickerTextModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole || index.row() >= rowCount()) return {};
  return QString::fromStdString(texts_[static_cast<std::size_t>(index.row())]);
}

void tPickerTextModel::setTexts(std::vector<std::string> texts) {
  beginResetModel();
  texts_ = std::move(texts);
  endResetModel();
}

tPickerListView::tPickerListView(QWidget* parent) : QListView(parent) {
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void tPickerListView::keyboardSearch(const QString& search) {
  const auto* texts = dynamic_cast<const tPickerTextModel*>(model());
  if (texts == nullptr || search.isEmpty()) return;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // A pause longer than the application's key interval starts a new search text.
  if (now - lastKeyTime_ > QApplication::keyboardInputInterval()) search_.clear();
  lastKeyTime_ = now;
  search_ += search;
  const QModelIndex current = currentIndex();
  // The search starts at the current row itself, so a longer text can stay on the row it still
  // fits.
  const std::size_t start = current.isValid() ? static_cast<std::size_t>(current.row()) : 0;
  const int found = FindIncremental(texts->Texts(), search_.toStdString(), start);
  // Emitted before the hit is tested, so listeners also learn of a text without a match. That text
  // stays in search_ until a pause clears it.
  emit searching(search_);
  if (found < 0) return;
  const QModelIndex hit = texts->index(found, 0);
  selectionModel()->setCurrentIndex(hit, QItemSelectionModel::ClearAndSelect);
  scrollTo(hit);
}

}  // namespace vvd::desktop::anon
