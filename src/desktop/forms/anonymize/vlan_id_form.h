#pragma once
// "Add VLAN ID": one VLAN id (0 to 4096, the up-down's range) for the VLAN removal list. It
// keeps the last value between uses; the caller reads VLANIDText() on OK, always a plain
// decimal text.
#include <QDialog>
#include <memory>
#include <string>

class QListWidget;
namespace Ui {
class TFormEditVLANID;
}

namespace vvd::desktop::anon {

class TFormEditVLANID : public QDialog {
  Q_OBJECT
public:
  explicit TFormEditVLANID(QWidget* parent = nullptr);
  ~TFormEditVLANID() override;
  std::string VLANIDText() const;

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::unique_ptr<Ui::TFormEditVLANID> ui_;
};

// The VLAN removal list: a text is added unless the list holds it already; Remove deletes the
// selected item. Return whether something changed.
bool AddVLANIDToRemovalList(QListWidget& list, const std::string& text);
bool RemoveSelectedVLANID(QListWidget& list);

}  // namespace vvd::desktop::anon
