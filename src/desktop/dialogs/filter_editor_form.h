#pragma once
// The filter editor "Edit Filter": one frame filter for the filter lists of the extraction and
// merge forms. One instance lives for the program's life; a caller calls clear (and
// PresetFilterSettings) or PrepareForm, shows it modally and, on Okay, takes getFrameFilter.
//
// The widgets only show FilterEditorState (filter_editor_state.h): every change of a control
// is read into the state, which answers which edits are enabled, which field is invalid and why
// (drawn red, the reason as tool tip) and whether "&Okay" may be pressed; the notes of kept parts
// are shown in their groups.
#include <QDialog>
#include <cstdint>
#include <memory>

#include "desktop/dialogs/filter_editor_state.h"

namespace Ui {
class TFormEditFilter;
}

class QLineEdit;
class QWidget;

namespace vvd::desktop {

class TFormEditFilter : public QDialog {
  Q_OBJECT
public:
  explicit TFormEditFilter(QWidget* parent = nullptr);
  ~TFormEditFilter() override;

  void clear();
  void PresetFilterSettings(std::uint8_t Mode);
  void PrepareForm(const tFrameFilter& Filter);
  tFrameFilter getFrameFilter() const { return state_.getFrameFilter(); }

  const FilterEditorState& State() const noexcept { return state_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  // The state's controls into the widgets (lists, edits, boxes), then the view.
  void ShowControls();
  // The widgets into the state, then the view.
  void ReadControls();
  // Enabling, invalid fields, notes and "&Okay" from the state.
  void UpdateView();
  // The edits each match-on list leaves enabled (the prefix lists with their IP edits).
  void UpdateMatchControls();

  std::unique_ptr<Ui::TFormEditFilter> ui_;
  FilterEditorState state_;
  bool showingControls_ = false;  // the widgets are being set from the state
};

}  // namespace vvd::desktop
