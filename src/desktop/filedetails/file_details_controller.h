#pragma once
// The details area of the main window and the commands on the selected files of its list:
// the QuickInfo page and the "PCAPng Structure" page of the row last clicked or focused, the
// "Scan Now" buttons, the file-list popup (captions, enabling), and removing the selected
// files (popup, Delete key). The texts and rows come from file_details_texts.h and
// pcapng_structure.h; this class only puts them on the widgets.
//
// Rows of the list point at entries of the set; the entry shown here is forgotten before any
// entry is removed, and the list is emptied before the set frees entries, so no view or
// pumped event ever reads a freed entry.
#include <QObject>
#include <QTimer>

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

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ConnectSelection();
  void OnListClick();
  void OnCurrentChanged();
  void OnSelectionTimer();
  void ShowTexts(const FileDetailsTexts& texts);
  void ShowStructure(tTracefileEntry& entry);

  TFormMain& main_;
  FileListController& fileList_;
  tTracefileEntry* current_ = nullptr;
  QTimer selectionTimer_;
  QStandardItemModel* structure_ = nullptr;
};

}  // namespace vvd::desktop
