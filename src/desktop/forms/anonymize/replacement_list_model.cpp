/*
 * Holds the parts of the list model that don't depend on the row type: columns, headers, cell
 * flags and the report of a refused edit. The columns are fixed at construction from the list's
 * kind, so count and headers agree.
 */
#include "desktop/forms/anonymize/replacement_list_model.h"

namespace vvd::desktop::anon {

std::string AlreadyListedText(const std::string& originalText) {
  return "IP Address " + originalText + " already exists, cannot add";
}

tAnonListModelBase::tAnonListModelBase(tAnonList list, QObject* parent)
    : QAbstractTableModel(parent), list_(list), columns_(AnonListColumns(list)) {}

// A valid parent is a cell, and cells of a table have no children.
int tAnonListModelBase::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant tAnonListModelBase::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
  return QString::fromStdString(columns_[static_cast<std::size_t>(section)]);
}

Qt::ItemFlags tAnonListModelBase::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (IsEditableColumn(list_, index.column())) flags |= Qt::ItemIsEditable;
  return flags;
}

void tAnonListModelBase::ReportRefusal(const std::string& message, bool invalidFormat) {
  // Copied because the queued call runs after message may be gone. With this as its context, the
  // timer's call is dropped if the model is destroyed first.
  const QString text = QString::fromStdString(message);
  // After the editor has closed: the box must not open inside the commit of the edit.
  QTimer::singleShot(0, this, [this, text, invalidFormat] { emit editRefused(text, invalidFormat); });
}

}  // namespace vvd::desktop::anon
