#pragma once
// A two-column list of keys and values: the keys are fixed (the user edits values only, and
// adds or deletes no rows), a key may offer a pick list of values. The form settings store
// keeps every row and merges stored rows by key. Usable from .ui files as a promoted
// QTableWidget (header "desktop/widgets/value_list_editor.h"); its rows are set through the
// "strings" property, one "key=value" text per row (the first "=" separates).
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTableWidget>

namespace vvd::desktop {

class ValueListEditor : public QTableWidget {
  Q_OBJECT
  Q_PROPERTY(QStringList strings READ strings WRITE setStrings)

public:
  explicit ValueListEditor(QWidget* parent = nullptr);

  QString key(int row) const;
  QString value(int row) const;
  // The row holding the key (0-based), -1 when there is none. Keys are compared exactly.
  int findKey(const QString& key) const;
  // The value of the key's row; empty when the list has no such key.
  QString valueOf(const QString& key) const;

  void setValue(int row, const QString& value);
  // Appends a row and returns its index.
  int appendRow(const QString& key, const QString& value);
  // Sets the value of the key's row, or appends a row of the key and the value.
  void setOrAppend(const QString& key, const QString& value);
  void clearRows();
  void sortByKey();

  // "key=value" per row, in row order; setting replaces every row.
  QStringList strings() const;
  void setStrings(const QStringList& rows);

  // The values the editor offers for the key's value (an empty list offers none: free text).
  void setPickList(const QString& key, const QStringList& values);
  QStringList pickList(const QString& key) const { return pickLists_.value(key); }

private:
  QHash<QString, QStringList> pickLists_;
};

}  // namespace vvd::desktop
