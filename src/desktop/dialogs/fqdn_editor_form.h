#pragma once
// TFormFQDNEditor ("FQDN Editor"): a two-column list ("Domain Name", "IP Address"), a status
// bar and "&Okay"/"&Cancel". It exists with the other windows; no command shows it yet.
#include <QDialog>
#include <memory>

namespace Ui {
class TFormFQDNEditor;
}

namespace vvd::desktop {

class TFormFQDNEditor : public QDialog {
  Q_OBJECT
public:
  explicit TFormFQDNEditor(QWidget* parent = nullptr);
  ~TFormFQDNEditor() override;

private:
  std::unique_ptr<Ui::TFormFQDNEditor> ui_;
};

}  // namespace vvd::desktop
