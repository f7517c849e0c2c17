#pragma once
// The details area of the main window and the commands on the selected files of its list:
// the QuickInfo page and the "PCAPng Structure" page of the row last clicked or focused, the
// "Scan Now" buttons, the file-list popup (captions, enabling), and removing the selected
// files (popup, Delete key), setting their file times to their first or last frame's time,
// exporting their comments to "descript.ion" files, and renaming them by a pattern
// (selected_file_commands.cpp). The texts and rows come from file_details_texts.h and
// pcapng_structure.h; this class only puts them on the widgets.
//
// Rows of the list point at entries of the set; the entry shown here is forgotten before any
// entry is removed, and the list is emptied before the set frees entries, so no view or
// pumped event ever reads a freed entry.
#include <QObject>
#include <QTimer>
#include <string>

#include "base/output_location.h"

namespace vvd {
class tTracefileEntry;
}

class QStandardItemModel;

namespace vvd::desktop {

class FileListController;
class TFormMain;
struct FileDetailsTexts;

class FileDetailsController : public QObject {
  Q_OBJECT
public:
  FileDetailsController(TFormMain& main, FileListController& fileList);
  ~FileDetailsController() override;

  void ShowFileDetails(tTracefileEntry& entry);
  void ClearFileDetails();
  // The entry whose details are shown; null when none.
  tTracefileEntry* CurrentEntry() const noexcept { return current_; }

  // Removes the selected rows' files from the set and shows the list again.
  void RemoveSelectedFiles();
  // The structure scan of the focused row's PCAPng file.
  void ButtonPCAPngScanNowClick();
  // Captions and enabling of the file-list popup and of Tools "&Rename Files".
  void UpdatePopupMenu();
  // Each selected file's modification time := its first (last) frame's time, with a warning
  // (OK, Ignore) for each file whose time could not be set and "Task complete." at the end.
  // A last frame not known yet is read after the user agreed, asked again after No.
  void SetFileTimesToFirstFrame();
  void SetFileTimesToLastFrame();
  // The comment of each selected file that has one into the "descript.ion" beside it; a
  // folder where that cannot be written gets one log line and the export goes on.
  void ExportCommentsToDescription();
  // The rename dialog, then each selected file renamed by its pattern, the counter advanced
  // for every row; a refused rename gets a warning (OK, Ignore).
  void RenameSelectedFiles();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ConnectSelection();
  void OnListClick();
  void OnCurrentChanged();
  void OnSelectionTimer();
  void ShowTexts(const FileDetailsTexts& texts);
  void ShowStructure(tTracefileEntry& entry);
  void ConnectFileCommands();
  void Log(const std::string& line);

  TFormMain& main_;
  FileListController& fileList_;
  tTracefileEntry* current_ = nullptr;
  QTimer selectionTimer_;
  QStandardItemModel* structure_ = nullptr;
  // The settings of the last rename command.
  tRenameParams priv_renameparams;
};

}  // namespace vvd::desktop
