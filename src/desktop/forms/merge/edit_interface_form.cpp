#include "desktop/forms/merge/edit_interface_form.h"

#include <string>

#include "desktop/forms/shared/form_validity.h"
#include "desktop/forms/shared/key_filter.h"
#include "ui_edit_interface_form.h"

namespace vvd::desktop {

TFormEditInterface::TFormEditInterface(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormEditInterface>()) {
  ui_->setupUi(this);
  InstallKeyFilter(*ui_->EditSnapLength, kDecimalDigitCharacters);
  InstallKeyFilter(*ui_->EditCustomTSResolution, kDecimalDigitCharacters);
  validity_ = new tFormValidity(*ui_->ButtonOkay);  // owned by the button
  validity_->Register(*ui_->EditSnapLength, CheckSnapLengthText);
  validity_->Register(*ui_->EditCustomTSResolution, CheckResolutionText);
  connect(ui_->ComboBoxTimestampResolution, &QComboBox::currentIndexChanged, this,
          &TFormEditInterface::onChangeTimestampResolution);
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  initialize();
}

TFormEditInterface::~TFormEditInterface() = default;

void TFormEditInterface::FillLinkTypes(std::optional<std::uint32_t> current, bool onlyCurrent) {
  ui_->ComboBoxLinkLayerType->clear();
  int selected = 0;
  for (const tLinkTypeChoice& choice : LinkTypeChoices(current, onlyCurrent)) {
    if (current && choice.linkType == *current) selected = ui_->ComboBoxLinkLayerType->count();
    ui_->ComboBoxLinkLayerType->addItem(QString::fromStdString(choice.text), QVariant::fromValue(choice.linkType));
  }
  ui_->ComboBoxLinkLayerType->setCurrentIndex(selected);
}

void TFormEditInterface::initialize() {
  ui_->EditInterfaceName->clear();
  ui_->EditInterfaceDescription->clear();
  FillLinkTypes(std::nullopt, false);
  ui_->EditSnapLength->setText(QStringLiteral("65535"));
  ui_->ComboBoxTimestampResolution->setCurrentIndex(1);
  onChangeTimestampResolution(1);
}

void TFormEditInterface::PrepareForm(const tCaptureInterface& target, bool inUse) {
  const tInterfaceDialogValues values = DialogValuesOf(target);
  ui_->EditInterfaceName->setText(QString::fromStdString(values.Name));
  ui_->EditInterfaceDescription->setText(QString::fromStdString(values.Description));
  FillLinkTypes(values.LinkType, inUse);
  ui_->EditSnapLength->setText(QString::number(values.SnapLength));
  const int resolution = ResolutionIndexOf(values.TimeStampResolution);
  ui_->ComboBoxTimestampResolution->setCurrentIndex(resolution);
  onChangeTimestampResolution(resolution);
  ui_->EditCustomTSResolution->setText(QString::number(values.TimeStampResolution));
  validity_->Refresh();
}

tInterfaceDialogValues TFormEditInterface::Values() const {
  tInterfaceDialogValues values;
  values.Name = ui_->EditInterfaceName->text().toStdString();
  values.Description = ui_->EditInterfaceDescription->text().toStdString();
  values.LinkType = ui_->ComboBoxLinkLayerType->currentData().toUInt();
  values.SnapLength = static_cast<std::uint32_t>(ui_->EditSnapLength->text().toULongLong());
  values.TimeStampResolution = static_cast<std::uint8_t>(ui_->EditCustomTSResolution->text().toUInt());
  return values;
}

void TFormEditInterface::onChangeTimestampResolution(int index) {
  const bool custom = index == kCustomResolutionIndex;
  if (!custom) ui_->EditCustomTSResolution->setText(QString::fromStdString(ResolutionTextOf(index)));
  ui_->EditCustomTSResolution->setVisible(custom);
  ui_->EditCustomTSResolution->setEnabled(custom);
  validity_->Refresh();
}

}  // namespace vvd::desktop
