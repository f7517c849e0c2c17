/*
 * Builds the details tabs from the .ui form in their starting state and creates the controller
 * that fills them. Attach has to run exactly once and before Controller; a break in that order
 * throws std::logic_error.
 */
#include "desktop/filedetails/file_details_pane.h"

#include <QStackedWidget>
#include <QTreeView>
#include <stdexcept>

#include "desktop/shell/busy_controls.h"
#include "ui_file_details_pane.h"

namespace vvd::desktop {

FileDetailsPane::FileDetailsPane(QWidget* parent) : QTabWidget(parent), ui_(std::make_unique<Ui::FileDetailsPane>()) {
  ui_->setupUi(this);
  setTabVisible(indexOf(ui_->TabSheetPCAPngDetails), false);
  setTabVisible(indexOf(ui_->TabSheetProcessingStatus), false);
  ui_->PageControlProcessingStatusDetails->setCurrentIndex(0);
  setCurrentWidget(ui_->TabSheetQuickInfo);
  // The scans asked for here are refused while work runs; Abort stays live.
  DisableWhileBusy(*ui_->ButtonQuickInfoScanNow);
  DisableWhileBusy(*ui_->ButtonPCAPngScanNow);
}

// Defined here because unique_ptr needs the complete Ui::FileDetailsPane to delete it, and the
// header only forward-declares that type.
FileDetailsPane::~FileDetailsPane() = default;

FileDetailsController& FileDetailsPane::Attach() {
  if (controller_ != nullptr) throw std::logic_error("the details pane is attached once");
  // The controller becomes a QObject child of this pane, which deletes it, so the raw pointer is
  // not an owner.
  controller_ = new FileDetailsController(*this);
  return *controller_;
}

FileDetailsController& FileDetailsPane::Controller() const {
  if (controller_ == nullptr) throw std::logic_error("the details pane is not attached yet");
  return *controller_;
}

void FileDetailsPane::DetachView() { ui_->VSTFileDetails->setModel(nullptr); }

}  // namespace vvd::desktop
