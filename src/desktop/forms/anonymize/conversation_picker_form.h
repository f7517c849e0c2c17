#pragma once
// "Select Conversations": pick IPv4 conversations from a list. On Okay the result holds copies
// of the selected conversations in the order they were selected; Cancel empties it.
#include <QAbstractTableModel>
#include <QDialog>
#include <memory>

#include "base/conversation_records.h"

class QTreeView;
namespace Ui {
class TFormSelectAnonConversations;
}

namespace vvd::desktop::anon {

class tConversationPickModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void setConversations(const tIPv4ConversationList* list);

private:
  const tIPv4ConversationList* list_ = nullptr;
};

class TFormSelectAnonConversations : public QDialog {
  Q_OBJECT
public:
  explicit TFormSelectAnonConversations(QWidget* parent = nullptr);
  ~TFormSelectAnonConversations() override;
  void prepareConversationlist(const tIPv4ConversationList& list) { conversations_ = list; }
  const tIPv4ConversationList& ResultList() const noexcept { return result_; }
  QTreeView& ConversationList();
  void ButtonOkayClick();
  void ButtonCancelClick();

protected:
  void showEvent(QShowEvent* event) override;

private:
  // The list shows the conversations prepared (on every show).
  void FillConversationList();

  tIPv4ConversationList conversations_;
  tIPv4ConversationList result_;
  std::unique_ptr<Ui::TFormSelectAnonConversations> ui_;
  tConversationPickModel* model_ = nullptr;
};

}  // namespace vvd::desktop::anon
