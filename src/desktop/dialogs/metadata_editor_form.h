#pragma once
// The metadata entry dialog "Edit MetaData": one metadata entry (a flow, a frame indicator and
// the comment the extraction adds to matching frames) for the extraction form's metadata list.
// One instance lives for the program's life: the form adds an entry with Clear, a modal show and
// DataEntry; it edits one with setDataEntry, a modal show and DataEntry.
//
// The widgets only show MetadataEditorState (metadata_editor_state.h): every change is read into
// the state, which answers which fields are enabled, which are invalid and why (drawn red, the
// reason as tool tip) and whether "&Okay" may be pressed. The source-address edit takes the
// focus when the dialog is shown.
#include <QDialog>
#include <memory>

#include "desktop/dialogs/metadata_editor_state.h"

namespace Ui {
class TFormEditMetaData;
}

namespace vvd::desktop {

class TFormEditMetaData : public QDialog {
  Q_OBJECT
public:
  explicit TFormEditMetaData(QWidget* parent = nullptr);
  ~TFormEditMetaData() override;

  void Clear();
  void setDataEntry(const tMetaDataEntry& Entry);
  tMetaDataEntry DataEntry() const { return state_.DataEntry(); }

  const MetadataEditorState& State() const noexcept { return state_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ShowControls();
  void ReadControls();
  // The edits the IP version and the protocol leave enabled, then ValidateEntry.
  void UpdateFieldStates();
  // Invalid edits drawn red; "&Okay" only while every check passes.
  void ValidateEntry();

  std::unique_ptr<Ui::TFormEditMetaData> ui_;
  MetadataEditorState state_;
  bool showingControls_ = false;
};

}  // namespace vvd::desktop
