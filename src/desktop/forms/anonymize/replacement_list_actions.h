#pragma once
// The commands of one replacement list, for the anonymisation form to connect to its buttons
// and menus: Add, Edit and Remove through the replacement details dialog, Clear, Export and
// Import of list files, and for the string lists their own file. Every command works on the
// list's model and view; boxes and file pickers go through the dialog service.
//
// The dialog runs through a seam (tRunDialog), by default exec(): tests fill its edits and
// answer without a nested event loop.
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/errors.h"
#include "desktop/forms/anonymize/list_files.h"
#include "desktop/forms/anonymize/list_texts.h"
#include "desktop/forms/anonymize/replacement_details_form.h"
#include "desktop/forms/anonymize/replacement_list_model.h"
#include "desktop/forms/anonymize/replacement_list_view.h"
#include "desktop/shell/dialog_service.h"
#include "storage/conversation_storage.h"

namespace vvd::desktop::anon {

// Shows the dialog modally; true when it closed with OK.
using tRunDialog = std::function<bool(TFormReplacementDetails&)>;
bool ExecDialog(TFormReplacementDetails& dialog);

// What the commands share: the one replacement dialog and the scanned files' store.
struct tAnonListContext {
  TFormReplacementDetails* dialog = nullptr;
  const tConversationStorage* store = nullptr;
  tRunDialog runDialog = ExecDialog;
};

// A row from the dialog's two (checked) texts, as Add, Edit and "&Add && New" make it.
template <typename Row>
Row RowFromDialogTexts(tAnonList list, const std::string& original, const std::string& replacement,
                       const tConversationStorage* store) {
  if constexpr (std::is_same_v<Row, tMACReplacementNode>) return ReadMACRow(original, replacement);
  if constexpr (std::is_same_v<Row, tIPv4ReplacementNode>) return ReadIPv4Row(original, replacement);
  if constexpr (std::is_same_v<Row, tIPv4SubnetReplacementNode>) return ReadIPv4SubnetRow(original, replacement);
  if constexpr (std::is_same_v<Row, tIPv6ReplacementNode>) return ReadIPv6Row(original, replacement);
  if constexpr (std::is_same_v<Row, tIPv6SubnetReplacementNode>) return ReadIPv6SubnetRow(original, replacement);
  if constexpr (std::is_same_v<Row, tWordPair>) return ReadNumberRow(original, replacement);
  if constexpr (std::is_same_v<Row, tSocketReplacementNode>) {
    tSocketReplacementNode row = ReadSocketRow(original, replacement);
    if (list == tAnonList::TCPSocket && store != nullptr && store->HasRecords()) {
      row.SeenInCapture = SocketSeenInCapture(*store, 6, row);
    }
    return row;
  }
}

// Appends a row unless its original is listed already, which is refused with the repeat
// message; returns whether it was appended.
template <typename Row>
bool AppendUnlessListed(tReplacementListModel<Row>& model, const Row& row, tReplacementListView* view) {
  if (model.Rows().HasOriginal(row)) {
    ShowBox(BoxKind::Information, AlreadyListedText(RowTexts(row).first));
    return false;
  }
  const int at = model.Append(row);
  if (view != nullptr) view->setCurrentIndex(model.index(at, 0));
  return true;
}

template <typename Row>
class tReplacementListActions {
public:
  tReplacementListActions(tReplacementListModel<Row>& model, tReplacementListView& view, tAnonListContext& context)
      : model_(model), view_(view), context_(context) {}

  tReplacementListModel<Row>& Model() noexcept { return model_; }

  void AddClick() {
    TFormReplacementDetails& dialog = *context_.dialog;
    dialog.setEditMode(tEMAdd);
    dialog.setEditType(AnonListEditType(model_.List()));
    dialog.setConversationStore(context_.store);
    dialog.setTexts({}, {});
    if (!context_.runDialog(dialog)) return;
    AppendUnlessListed(model_, RowFromDialogTexts<Row>(model_.List(), dialog.OriginalText(),
                                                       dialog.ReplacementText(), context_.store), &view_);
  }

  void EditClick() {
    const int focused = view_.FocusedRow();
    if (focused < 0) return;
    TFormReplacementDetails& dialog = *context_.dialog;
    dialog.setEditMode(tEMEdit);
    dialog.setEditType(AnonListEditType(model_.List()));
    dialog.setConversationStore(context_.store);
    const auto texts = RowTexts(model_.At(focused));
    dialog.setTexts(texts.first, texts.second);
    if (!context_.runDialog(dialog)) return;
    Row row = RowFromDialogTexts<Row>(model_.List(), dialog.OriginalText(), dialog.ReplacementText(), context_.store);
    if constexpr (std::is_same_v<Row, tSocketReplacementNode>) {
      // Without scanned files the mark stays what it was.
      if (context_.store == nullptr || !context_.store->HasRecords()) row.SeenInCapture = model_.At(focused).SeenInCapture;
    }
    if (!model_.Rows().CanReplace(static_cast<std::size_t>(focused), row)) {
      ShowBox(BoxKind::Information, AlreadyListedText(RowTexts(row).first));
      return;
    }
    model_.Replace(focused, row);
  }

  // The MAC and VLAN lists delete the focused row, the others every selected row.
  void RemoveClick() {
    const tAnonList list = model_.List();
    if (list == tAnonList::MAC || list == tAnonList::VLAN) {
      const int focused = view_.FocusedRow();
      if (focused >= 0) model_.RemoveRows({static_cast<std::size_t>(focused)});
      return;
    }
    RemoveSelected();
  }
  void RemoveSelected() { model_.RemoveRows(view_.SelectedRows()); }

  void ClearClick() {
    if (AskBox(BoxKind::Confirmation, "Do you really want to remove all items in the list?",
               {BoxButton::Yes, BoxButton::No}) != BoxButton::Yes) {
      return;
    }
    model_.Clear();
  }

  void ExportClick() {
    const std::string path = Dialogs().SaveFile({{}, kListFileFilter, kListFileExtension, {}, false});
    if (path.empty()) return;
    std::error_code error;
    if (std::filesystem::exists(path, error) &&
        AskBox(BoxKind::Warning, "Warning: file exists, do you want to overwrite it?", {BoxButton::Yes, BoxButton::No}) !=
            BoxButton::Yes) {
      return;
    }
    if constexpr (std::is_same_v<Row, tStringReplacementNode>) {
      Report(WriteListFileBytes(path, WriteStringsFile(model_.Rows().Rows())));
    } else {
      Report(WriteListFileBytes(path, WriteListFile(model_.List(), model_.Rows().Rows())));
    }
  }

  // Appends the rows of a chosen list file; stops at the first refused line with its message.
  void ImportFromFileClick() {
    const auto files = Dialogs().OpenFiles({{}, kListFileFilter, kListFileExtension, {}, false});
    if (files.empty()) return;
    ImportFile(files.front());
  }
  void ImportFile(const std::string& path) {
    const std::string bytes = ReadListFileBytes(path);
    const auto read = ReadListFile<Row>(model_.List(), bytes, context_.store);
    model_.AppendRows(read.rows);
    if (read.refusedLine != 0) ShowBox(BoxKind::Error, ImportLineErrorText(read.refusedLine));
  }

  // TCP socket list: marks the rows seen in the scanned files when the store has records.
  void RunPlausibilityChecks() {
    if constexpr (std::is_same_v<Row, tSocketReplacementNode>) {
      const tConversationStorage* store = context_.store;
      if (model_.List() != tAnonList::TCPSocket || store == nullptr || !store->HasRecords()) return;
      model_.UpdateAllRows([store](tSocketReplacementNode& row) { row.SeenInCapture = SocketSeenInCapture(*store, 6, row); });
    }
  }

private:
  static void Report(const std::string& failure) {
    if (!failure.empty()) ShowBox(BoxKind::Error, failure);
  }

  tReplacementListModel<Row>& model_;
  tReplacementListView& view_;
  tAnonListContext& context_;
};

// The payload strings list's own file commands: Export writes without asking; Import asks
// whether to clear first and keeps what is there when the file dialog is cancelled.
void ExportReplacementStrings(tStringListModel& model);
void ImportReplacementStrings(tStringListModel& model);

// The blank last row of the payload and SSID lists: appended when the list is empty or its
// last row's original is not empty.
void EnsureEmptyLastRow(tStringListModel& model);

}  // namespace vvd::desktop::anon
