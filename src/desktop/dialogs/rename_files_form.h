#pragma once
// TFormRenameFiles ("Rename Files"): the name pattern, counter and time-stamp settings for
// renaming the selected capture files, with a preview of the first file's new name. The main
// window sets the file list, shows the window and on OK renames with getParams(). The
// settings stay between showings.
//
//   rename->setTraceFileList(&files);
//   if (rename->exec() == QDialog::Accepted) RenameSelected(rename->getParams());
#include <QDialog>
#include <memory>
#include <string>

#include "base/output_location.h"
#include "desktop/dialogs/rename_settings.h"

namespace Ui {
class TFormRenameFiles;
}

namespace vvd {
class tTracefileList;
}

namespace vvd::desktop {

class TFormRenameFiles : public QDialog {
  Q_OBJECT
public:
  explicit TFormRenameFiles(QWidget* parent = nullptr);
  ~TFormRenameFiles() override;

  // Not owned; the main window's list (null: no files).
  tTracefileList* TraceFileList() const noexcept { return priv_filelist; }
  void setTraceFileList(tTracefileList* files) noexcept { priv_filelist = files; }

  tRenameParams getParams() const;
  // The last new name computed for the preview.
  const std::string& Preview() const noexcept { return priv_preview; }

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  RenameFormState State() const;
  // Computes the preview of the first file (an empty list keeps the last one) and judges it.
  void UpdatePreview();
  void ShowPreview();

  std::unique_ptr<Ui::TFormRenameFiles> ui_;
  tTracefileList* priv_filelist = nullptr;
  std::string priv_preview;
  bool previewShown_ = false;
};

}  // namespace vvd::desktop
