/*
 * Runs the replacement dialog and moves payload strings between their list and a file. Import
 * builds the complete new row set first and hands it to the model in one load.
 */
#include "desktop/forms/anonymize/replacement_list_actions.h"

namespace vvd::desktop::anon {

bool ExecDialog(TFormReplacementDetails& dialog) { return dialog.exec() == QDialog::Accepted; }

void ExportReplacementStrings(tStringListModel& model) {
  const std::string path = Dialogs().SaveFile({{}, kListFileFilter, kListFileExtension, {}, false});
  if (path.empty()) return;
  const std::string failure = WriteListFileBytes(path, WriteStringsFile(model.Rows().Rows()));
  if (!failure.empty()) ShowBox(BoxKind::Error, failure);
}

void ImportReplacementStrings(tStringListModel& model) {
  bool clearFirst = true;
  if (!model.Rows().empty()) {
    // The answer is only remembered here; rows are dropped at the final load, so cancelling the
    // file picker loses nothing.
    clearFirst = AskBox(BoxKind::Confirmation, "Do you want to clear existing entries before importing from file?",
                        {BoxButton::Yes, BoxButton::No}) == BoxButton::Yes;
  }
  const auto files = Dialogs().OpenFiles({{}, kListFileFilter, kListFileExtension, {}, false});
  if (files.empty()) return;
  const std::string bytes = ReadListFileBytes(files.front());
  std::vector<tStringReplacementNode> rows;
  if (!clearFirst) {
    rows = model.Rows().Rows();
    // Drops the blank entry row, which would otherwise end up between the old rows and the
    // imported ones.
    if (!rows.empty() && rows.back().Strings.original.empty()) rows.pop_back();
  }
  for (auto& row : ReadStringsFile(bytes)) rows.push_back(std::move(row));
  model.Load(std::move(rows));
}

// Repeated calls add nothing more, since the blank row just appended has an empty original.
void EnsureEmptyLastRow(tStringListModel& model) {
  const auto& rows = model.Rows();
  if (rows.empty() || !rows[rows.size() - 1].Strings.original.empty()) model.Append(tStringReplacementNode{});
}

}  // namespace vvd::desktop::anon
