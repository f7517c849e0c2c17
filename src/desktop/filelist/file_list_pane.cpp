#include "desktop/filelist/file_list_pane.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QTreeView>
#include <stdexcept>

#include "desktop/shell/busy_controls.h"
#include "desktop/shell/command_guard.h"
#include "ui_file_list_pane.h"

namespace vvd::desktop {

FileListPane::FileListPane(QWidget* parent) : QStackedWidget(parent), ui_(std::make_unique<Ui::FileListPane>()) {
  ui_->setupUi(this);
  progressBar_ = new QProgressBar(ui_->VSTTraceFilelist->viewport());
  progressBar_->setObjectName("FileProgressBar");
  progressBar_->setRange(0, 100);
  progressBar_->hide();
  BuildPopupMenu();
  // Every command of the pane adds, removes, scans or changes files: refused while work runs,
  // and shown so. The popup itself still opens (without a loop of its own: the work goes on).
  for (QWidget* button : {static_cast<QWidget*>(ui_->ButtonAddTracefiles), static_cast<QWidget*>(ui_->ButtonAddDirectory)})
    DisableWhileBusy(*button);
  for (QAction* entry : popup_->actions()) {
    if (entry->isSeparator()) continue;
    DisableWhileBusy(*entry);
    if (QMenu* submenu = entry->menu())
      for (QAction* inner : submenu->actions()) DisableWhileBusy(*inner);
  }
  ConnectCommand(
      ui_->VSTTraceFilelist, &QWidget::customContextMenuRequested, this,
      [this](const QPoint& position) {
        // A right click selects the row under the pointer unless it is selected already.
        QTreeView& list = *ui_->VSTTraceFilelist;
        const QModelIndex index = list.indexAt(position);
        if (index.isValid() && !list.selectionModel()->isRowSelected(index.row(), {})) {
          list.selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
          list.selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
        popup_->popup(list.viewport()->mapToGlobal(position));
      },
      WhileBusy::Run);
}

FileListPane::~FileListPane() = default;

FileListController& FileListPane::Attach(FileListCollaborators with) {
  if (controller_ != nullptr) throw std::logic_error("the file list pane is attached once");
  controller_ = new FileListController(*this, std::move(with));
  return *controller_;
}

FileListController& FileListPane::Controller() const {
  if (controller_ == nullptr) throw std::logic_error("the file list pane is not attached yet");
  return *controller_;
}

void FileListPane::DetachView() { ui_->VSTTraceFilelist->setModel(nullptr); }

void FileListPane::BuildPopupMenu() {
  popup_ = new QMenu(this);
  popup_->setObjectName("PopupMenuFilelist");
  popup_->addAction(ui_->MenuPopupMainAddFiles);
  popup_->addAction(ui_->MenuPopupMainAddDirectory);
  popup_->addSeparator();
  popup_->addAction(ui_->MenuPopupMainRemoveFiles);
  popup_->addAction(ui_->MenuPopupMainScanFiles);
  popup_->addSeparator();
  QMenu* fileTime = popup_->addMenu("Set File &Timestamp to");
  fileTime->setObjectName("MenuPopupMainSetFileTime");
  fileTime->addAction(ui_->MenuPopupMainSetFileTimeToFirstFrame);
  fileTime->addAction(ui_->MenuPopupMainSetFileTimeToLastFrame);
  QMenu* comments = popup_->addMenu("File &Comments");
  comments->setObjectName("MenuPopupMainFileComments");
  comments->addAction(ui_->MenuPopupMainExportCommentToDescription);
  popup_->addAction(ui_->MenuPopupMainRenameFile);
  // Ctrl+R belongs to the Tools entry of the window, which runs the same command; a second real
  // shortcut would make both ambiguous, so the popup only shows it.
  ui_->MenuPopupMainRenameFile->setText(ui_->MenuPopupMainRenameFile->text() + "\tCtrl+R");
}

}  // namespace vvd::desktop
