#pragma once
// The separation task's settings window ("Task Details - PCAPng File Section Separation"):
// where the files of a PCAPng file's sections go and how they are named, kept in the task file
// by the form settings store ("FormName" "FormTaskSeparation", "Comment" "TaskSeparate"). It
// has no parameter record: a task run loads the task file into the unshown form and builds each
// file's output location from OutputPage() (without a file time).
#include <QDialog>
#include <memory>
#include <string>

#include "desktop/forms/shared/folder_picker.h"
#include "desktop/forms/shared/output_page.h"

namespace Ui {
class TFormTaskSeparation;
}

namespace vvd::desktop {

class tOutputPageControls;

// What the subfolder edit holds before every restore.
inline constexpr const char* kSeparationSubdirectoryDefault = "<filename> Sections";

class TFormTaskSeparation : public QDialog {
  Q_OBJECT

public:
  explicit TFormTaskSeparation(QWidget* parent = nullptr);
  ~TFormTaskSeparation() override;

  // As the edit form's: the folder edits take their defaults, the stored controls come back,
  // the enabling rule runs. True when the file was read.
  bool LoadSettings(const std::string& filename);
  // Writes the form with the comment "TaskSeparate"; true when written.
  bool SaveSettings(const std::string& filename);
  // Why the last SaveSettings could not open its file (the system's or SQLite's reason);
  // "" after a save that opened it.
  const std::string& SaveError() const noexcept { return saveError_; }

  tOutputPageRecord OutputPage() const;
  void setFolderPicker(tFolderPicker picker);

private:
  void onChangeOutputSettings();

  std::unique_ptr<Ui::TFormTaskSeparation> ui_;
  std::string saveError_;
  std::unique_ptr<tOutputPageControls> output_;
};

}  // namespace vvd::desktop
