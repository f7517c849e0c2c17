#pragma once
// The filter import dialog "Import Filter from File": the user chooses a file, the dialog shows
// the options of its kind (beacon capture, Snort alert log, CSV filter file) and, on "&Okay",
// hands the kind, the file and the option set to the extraction form, which reads the file.
// One instance lives for the program's life; every show starts with no file and the "Hint"
// page, while the options keep what the user set last.
//
// The widgets only show ImportFilterState (import_filter_state.h): it classifies the chosen or
// typed file, picks the page, builds the example lines and the option set, and says whether
// "&Okay" may close the dialog.
#include <QDialog>
#include <memory>
#include <string>

#include "desktop/dialogs/import_filter_state.h"

namespace Ui {
class TFormImportFilterFromFile;
}

namespace vvd::desktop {

class TFormImportFilterFromFile : public QDialog {
  Q_OBJECT
public:
  explicit TFormImportFilterFromFile(QWidget* parent = nullptr);
  ~TFormImportFilterFromFile() override;

  // What the last "&Okay" decided (iftUnknown and the defaults after "&Cancel").
  tImportFileType ImportFileType() const noexcept { return state_.ImportFileType(); }
  const tImportOptionSet& OptionSet() const noexcept { return state_.OptionSet(); }
  // The file to import (EditFilename).
  std::string FileName() const { return state_.Controls().FileName; }

  const ImportFilterState& State() const noexcept { return state_; }

  // "&Cancel", Escape and closing the window: the option set to its defaults.
  void reject() override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ButtonSelectFileClick();
  void ButtonSelectSnortRuleFilesClick();
  void ButtonOkayClick();
  // The typed name is classified once the edit is left.
  void EditFilenameExit();
  void ShowControls();
  void ReadControls();
  void UpdateView();

  std::unique_ptr<Ui::TFormImportFilterFromFile> ui_;
  ImportFilterState state_;
  bool showingControls_ = false;
};

}  // namespace vvd::desktop
