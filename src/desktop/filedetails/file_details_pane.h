#pragma once
// The details pane of the main window (file_details_pane.ui): the tabs "QuickInfo", "PCAPng
// Structure", "Processing Status" (hidden until work shows on it) and "Log". The window's .ui
// holds it as a promoted widget; the window attaches its controller, which the file list and
// the task list report to (ProcessingReport).
#include <QTabWidget>
#include <memory>

#include "desktop/filedetails/file_details_controller.h"

namespace Ui {
class FileDetailsPane;
}

namespace vvd::desktop {

class FileDetailsPane : public QTabWidget {
  Q_OBJECT
public:
  // QuickInfo in front, the structure and status tabs hidden, the status tab on "File Scan".
  explicit FileDetailsPane(QWidget* parent = nullptr);
  ~FileDetailsPane() override;

  // Makes the pane's controller (once).
  FileDetailsController& Attach();
  // The controller; Attach has made it.
  FileDetailsController& Controller() const;
  // The structure tree lets go of its model.
  void DetachView();

private:
  friend class FileDetailsController;
  std::unique_ptr<Ui::FileDetailsPane> ui_;
  FileDetailsController* controller_ = nullptr;
};

}  // namespace vvd::desktop
