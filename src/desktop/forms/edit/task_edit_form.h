#pragma once
// The edit task's settings window ("Task Details - Edit"): layer edits, packet-list editing,
// interface name and output naming, kept in the task file by the form settings store
// ("FormName" "FormTaskEdit", "Comment" "TaskEdit"). Created once at start and reused: the main
// window loads a task file into it and shows it for new and changed tasks; a task run loads the
// task file into the unshown form and takes getParameters() and OutputPage().
//
//   form.LoadSettings(taskFile);
//   tEditParameters parameters = form.getParameters();   // throws when a setting is invalid
//   tOutputlocation location = BuildOutputLocation(form.OutputPage(), entry, true);
#include <QDialog>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/forms/edit/edit_form_logic.h"
#include "desktop/forms/shared/folder_picker.h"
#include "desktop/forms/shared/output_page.h"
#include "tasks/edit_parameters.h"

namespace Ui {
class TFormTaskEdit;
}

class QTreeWidgetItem;

namespace vvd::desktop {

class tFormValidity;
class tOutputPageControls;

// What the output folder edits hold before every restore (a task file without their rows gets
// these, never the folders of the task loaded last).
inline constexpr const char* kEditSubdirectoryDefault = "<filename> Edited";

// The page a navigation entry shows: "Packet List" 0, "Layers" and "Edit" 1, "Remove" 2,
// "PCAPng Meta" 3, "Output" 4; -1 for any other text.
int EditNavigationPage(std::string_view entry);

class TFormTaskEdit : public QDialog {
  Q_OBJECT

public:
  explicit TFormTaskEdit(QWidget* parent = nullptr);
  ~TFormTaskEdit() override;

  // Restores the form from the task file: the output folder edits first take their defaults,
  // then the stored controls come back and every enabling rule runs once over the result. A
  // missing file is created empty and changes nothing else. True when the file was read.
  bool LoadSettings(const std::string& filename);
  // Writes the form into the task file with the comment "TaskEdit"; true when written.
  bool SaveSettings(const std::string& filename);
  // Why the last SaveSettings could not open its file (the system's or SQLite's reason);
  // "" after a save that opened it.
  const std::string& SaveError() const noexcept { return saveError_; }

  // The form's state as plain values.
  tEditFormValues Values() const;
  // The edit task's parameters (BuildEditParameters): throws InvalidArgumentError naming the
  // control when the enabled pseudo MAC or an enabled EtherType is invalid.
  tEditParameters getParameters() const;
  // The Output page as the runner builds each file's output location from it.
  tOutputPageRecord OutputPage() const;

  // The picker of "..." (the dialog service's folder picker unless replaced).
  void setFolderPicker(tFolderPicker picker);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void onChangeTreeViewNavigation(QTreeWidgetItem* current);
  void onChangePacketListSettings();
  void onChangeEditLayerSettings();
  void onChangeRemoveLayersSettings();
  void onChangeOutputSettings();
  // The four rules, pages in order, each setting what depends on earlier controls first.
  void RunEnablingRules();

  std::unique_ptr<Ui::TFormTaskEdit> ui_;
  std::string saveError_;
  std::unique_ptr<tOutputPageControls> output_;
  tFormValidity* validity_;  // a child of "&Okay"
};

}  // namespace vvd::desktop
