#pragma once
// The interface dialog "Edit Interface" of the merge form's target list: a new target
// (initialize) or one to change (PrepareForm); on "&Okay" the caller takes Values().
//
// A link type other than the three designed ones is listed as an item of its own and kept
// unless changed; a target that interfaces are mapped to offers only its link type. A snap
// length and a custom resolution that are not whole numbers in range are drawn red and keep
// "&Okay" disabled.
#include <QDialog>
#include <memory>

#include "desktop/forms/merge/interface_mapping_logic.h"

namespace Ui {
class TFormEditInterface;
}

namespace vvd::desktop {

class tFormValidity;

class TFormEditInterface : public QDialog {
  Q_OBJECT

public:
  explicit TFormEditInterface(QWidget* parent = nullptr);
  ~TFormEditInterface() override;

  // Empty name and description, "ETHERNET", 65535, "Microseconds" with 6.
  void initialize();
  // The target's values; with inUse only its link type is offered.
  void PrepareForm(const tCaptureInterface& target, bool inUse);
  // The dialog's values (only meaningful while "&Okay" is enabled).
  tInterfaceDialogValues Values() const;

private:
  void FillLinkTypes(std::optional<std::uint32_t> current, bool onlyCurrent);
  void onChangeTimestampResolution(int index);

  std::unique_ptr<Ui::TFormEditInterface> ui_;
  tFormValidity* validity_;  // a child of "&Okay"
};

}  // namespace vvd::desktop
