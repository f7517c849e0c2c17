#pragma once
// The address picker's list: the sorted texts of the addresses or conversations given, as a
// list model over a vector of texts, and a view whose incremental search runs over those texts
// (case-insensitive prefix, from the last hit on) instead of asking the model row by row.
#include <QAbstractListModel>
#include <QListView>
#include <string>
#include <vector>

namespace vvd::desktop::anon {

class tPickerTextModel : public QAbstractListModel {
  Q_OBJECT
public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void setTexts(std::vector<std::string> texts);
  const std::vector<std::string>& Texts() const noexcept { return texts_; }

private:
  std::vector<std::string> texts_;
};

class tPickerListView : public QListView {
  Q_OBJECT
public:
  explicit tPickerListView(QWidget* parent = nullptr);
  void keyboardSearch(const QString& search) override;

signals:
  // The search text after each typed key.
  void searching(const QString& search);

private:
  QString search_;
  qint64 lastKeyTime_ = 0;
};

}  // namespace vvd::desktop::anon
