#pragma once
// "Replacement Details": enter or change one original/replacement pair of a kind. Both edits
// are checked on every change of their text (typing, paste, a text the caller sets); "&Okay"
// (or "&Add") and "&Add && New" are enabled exactly while the pair is complete and valid
// (replacement_details_rules.h). Created once and reset each time it is shown.
//
//   dialog.setEditMode(tEMAdd); dialog.setEditType(tETTCPPort); dialog.setTexts("", "");
//   if (dialog.exec() == QDialog::Accepted) use(dialog.OriginalText(), dialog.ReplacementText());
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "base/base_enums.h"

class QLineEdit;
namespace Ui {
class TFormReplacementDetails;
}
namespace vvd {
class tConversationStorage;
}

namespace vvd::desktop {
class tKeyFilter;
}

namespace vvd::desktop::anon {

// "&Add && New": the kind and the two texts.
using tEventAddAndNew = std::function<void(tReplacementEditType, const std::string&, const std::string&)>;

class TFormReplacementDetails : public QDialog {
  Q_OBJECT
public:
  explicit TFormReplacementDetails(QWidget* parent = nullptr);
  ~TFormReplacementDetails() override;

  void setEditMode(tReplacementEditMode mode) noexcept { editMode_ = mode; }
  tReplacementEditMode EditMode() const noexcept { return editMode_; }
  void setEditType(tReplacementEditType kind);
  tReplacementEditType EditType() const noexcept { return editType_; }
  // The scanned files' store (not owned; may be null).
  void setConversationStore(const tConversationStorage* store) noexcept { store_ = store; }
  void setEventOnAddAndNew(tEventAddAndNew handler) { onAddAndNew_ = std::move(handler); }

  void setTexts(const std::string& original, const std::string& replacement);
  std::string OriginalText() const;
  std::string ReplacementText() const;

  // Runs the full check with its notice, as leaving an edit does.
  void ValidateReplacementDetails();

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Entering an edit shows the kind's hint for it; leaving one runs the full check.
  void onEnterOriginal();
  void onEnterReplacement();
  void onExitEdit();
  void ShowHint(const std::string& hint);
  void onTextChanged(QLineEdit& edit);
  void UpdateButtons();
  void ButtonAddAndNewClick();
  void SetEditColour(QLineEdit& edit, const QColor* colour);

  std::unique_ptr<Ui::TFormReplacementDetails> ui_;
  tReplacementEditMode editMode_ = tEMAdd;
  tReplacementEditType editType_ = tETGeneric;
  const tConversationStorage* store_ = nullptr;
  tEventAddAndNew onAddAndNew_;
  tKeyFilter* originalFilter_ = nullptr;
  tKeyFilter* replacementFilter_ = nullptr;
};

}  // namespace vvd::desktop::anon
