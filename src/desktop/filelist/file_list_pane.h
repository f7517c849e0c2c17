#pragma once
// The file-list pane of the main window (file_list_pane.ui): the "Getting Started" page with its
// two add buttons, and the page of the capture-file list (VSTTraceFilelist) with its in-cell
// progress bar and its popup menu (PopupMenuFilelist). The window's .ui holds it as a promoted
// widget; the window attaches its controller once it has made the file set and the details pane
// the controller reports to.
//
//   FileListController& files = pane.Attach({set, dialogs, preferences, details, taskCount});
#include <QStackedWidget>
#include <memory>

#include "desktop/filelist/file_list_controller.h"

namespace Ui {
class FileListPane;
}

class QMenu;
class QProgressBar;

namespace vvd::desktop {

class FileListPane : public QStackedWidget {
  Q_OBJECT
public:
  explicit FileListPane(QWidget* parent = nullptr);
  ~FileListPane() override;

  // Makes the pane's controller (once).
  FileListController& Attach(FileListCollaborators with);
  // The controller; Attach has made it.
  FileListController& Controller() const;
  QMenu& PopupMenu() const { return *popup_; }
  // The list lets go of its model: the window frees the entries its rows point at.
  void DetachView();

private:
  friend class FileListController;
  void BuildPopupMenu();

  std::unique_ptr<Ui::FileListPane> ui_;
  QMenu* popup_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  FileListController* controller_ = nullptr;
};

}  // namespace vvd::desktop
