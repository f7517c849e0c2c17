#pragma once
// TFormUpdateNotification ("Update Notification"): a newer version, the running one and the
// change log; "&Download" (the default button) closes with OK, "&Ignore" with Cancel. Created
// once at program start and reused by every check.
#include <QDialog>
#include <memory>

#include "desktop/update/update_check.h"

namespace Ui {
class TFormUpdateNotification;
}

namespace vvd::desktop {

class TFormUpdateNotification : public QDialog {
  Q_OBJECT
public:
  explicit TFormUpdateNotification(QWidget* parent = nullptr);
  ~TFormUpdateNotification() override;

  // The labels and the change log of an OfferNewVersion outcome.
  void ShowOutcome(const UpdateOutcome& outcome);

private:
  std::unique_ptr<Ui::TFormUpdateNotification> ui_;
};

}  // namespace vvd::desktop
