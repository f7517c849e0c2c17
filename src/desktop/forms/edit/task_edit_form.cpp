#include "desktop/forms/edit/task_edit_form.h"

#include <QShowEvent>
#include <utility>

#include "desktop/forms/shared/form_validity.h"
#include "desktop/forms/shared/key_filter.h"
#include "desktop/forms/shared/output_page_controls.h"
#include "desktop/settings/form_controls.h"
#include "desktop/settings/form_storage_manager.h"
#include "ui_task_edit_form.h"

namespace vvd::desktop {
namespace {

// The form's key filters, each put on the edits it serves.
void onKeyPressAllowNumbersOnly(QWidget& edit) { InstallKeyFilter(edit, kDecimalDigitCharacters); }
void onKeyPressEditSLLMACAddress(QWidget& edit) { InstallKeyFilter(edit, kMACAddressCharacters); }
void onKeyPressEthertypes(QWidget& edit) { InstallKeyFilter(edit, kEtherTypeCharacters); }

}  // namespace

int EditNavigationPage(std::string_view entry) {
  if (entry == "Packet List") return 0;
  if (entry == "Layers" || entry == "Edit") return 1;
  if (entry == "Remove") return 2;
  if (entry == "PCAPng Meta") return 3;
  if (entry == "Output") return 4;
  return -1;
}

TFormTaskEdit::TFormTaskEdit(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFormTaskEdit>()) {
  ui_->setupUi(this);
  output_ = std::make_unique<tOutputPageControls>(*this, tSelectFolderButtonRule::FollowsFolderEdit);
  ShowOutputPlaceholderHint(*ui_->MemoOutputHint, false);

  // The rules follow the controls' states, not clicks: a restore sets them too.
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(ui_->RadioButtonPacketActionNone),
                                  static_cast<QAbstractButton*>(ui_->RadioButtonEditPacketListActive),
                                  static_cast<QAbstractButton*>(ui_->CheckBoxFixFrameSizeMeta),
                                  static_cast<QAbstractButton*>(ui_->CheckBoxDeduplicatePackets)})
    connect(button, &QAbstractButton::toggled, this, &TFormTaskEdit::onChangePacketListSettings);
  connect(ui_->CheckBoxReplaceLinuxCookedHeaderWithEthernet, &QCheckBox::toggled, this,
          &TFormTaskEdit::onChangeEditLayerSettings);
  connect(ui_->CheckBoxSLLReplaceEtherType, &QCheckBox::toggled, this, &TFormTaskEdit::onChangeEditLayerSettings);
  connect(ui_->CheckBoxRemoveJuniperHeader, &QCheckBox::toggled, this, &TFormTaskEdit::onChangeRemoveLayersSettings);
  connect(ui_->CheckBoxAddJuniperL2Header, &QCheckBox::toggled, this, &TFormTaskEdit::onChangeRemoveLayersSettings);
  output_->Connect(*this);
  connect(ui_->TreeViewNavigation, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { onChangeTreeViewNavigation(current); });

  onKeyPressAllowNumbersOnly(*ui_->EditPacketListDeduplicateFrames);
  onKeyPressAllowNumbersOnly(*ui_->EditFrameHistoryMsec);
  onKeyPressEditSLLMACAddress(*ui_->EditSLLMACAddress);
  onKeyPressEthertypes(*ui_->EditOriginalEtherType);
  onKeyPressEthertypes(*ui_->EditReplacementEtherType);

  validity_ = new tFormValidity(*ui_->ButtonOkay);  // owned by the button
  validity_->Register(*ui_->EditSLLMACAddress, CheckPseudoMACText);
  validity_->Register(*ui_->EditOriginalEtherType, CheckEtherTypeText);
  validity_->Register(*ui_->EditReplacementEtherType, CheckEtherTypeText);
  output_->RegisterChecks(*validity_);

  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  RunEnablingRules();
}

TFormTaskEdit::~TFormTaskEdit() = default;

bool TFormTaskEdit::LoadSettings(const std::string& filename) {
  ui_->LabeledEditOutputToSubdirectory->setText(QString::fromUtf8(kEditSubdirectoryDefault));
  ui_->LabeledEditOutputToAbsoluteDirectory->clear();
  bool read = false;
  {
    tFormStorageManager store(*this);
    read = store.retrieveFormFromDB(filename);
  }
  // The restore set states and flags in control order; the rules now have the last word.
  RunEnablingRules();
  return read;
}

bool TFormTaskEdit::SaveSettings(const std::string& filename) {
  tFormStorageManager store(*this);
  const bool written = store.storeFormToDB(filename, "TaskEdit");
  saveError_ = store.OpenRefusal();
  return written;
}

tEditFormValues TFormTaskEdit::Values() const {
  tEditFormValues values;
  values.PacketListActive = ui_->RadioButtonEditPacketListActive->isChecked();
  values.ReorderByAbsoluteTime = ui_->CheckBoxReorderPacketsByAbsoluteTime->isChecked();
  values.FixFrameSizeMeta = ui_->CheckBoxFixFrameSizeMeta->isChecked();
  values.FixFrameSizeMetaNonHardSliced = ui_->CheckBoxFixFrameSizeMetaNonHardSliced->isChecked();
  values.ReplaceCookedHeader = ui_->CheckBoxReplaceLinuxCookedHeaderWithEthernet->isChecked();
  values.ReplaceEtherType = ui_->CheckBoxSLLReplaceEtherType->isChecked();
  values.EtherTypeEditsEnabled =
      OwnEnabledFlag(*ui_->EditOriginalEtherType) && OwnEnabledFlag(*ui_->EditReplacementEtherType);
  values.OriginalEtherType = ui_->EditOriginalEtherType->text().toStdString();
  values.ReplacementEtherType = ui_->EditReplacementEtherType->text().toStdString();
  values.PseudoMACEnabled = OwnEnabledFlag(*ui_->EditSLLMACAddress);
  values.PseudoMAC = ui_->EditSLLMACAddress->text().toStdString();
  values.ForceSLLMACReplacement = ui_->CheckboxForceSLLMACReplacement->isChecked();
  values.FixBrokenEtherTypes = ui_->CheckBoxFixBrokenEthertypes->isChecked();
  values.RemoveJuniperHeader = ui_->CheckBoxRemoveJuniperHeader->isChecked();
  values.AddJuniperL2Header = ui_->CheckBoxAddJuniperL2Header->isChecked();
  values.AddJuniperL2HeaderEnabled = OwnEnabledFlag(*ui_->CheckBoxAddJuniperL2Header);
  values.AddJuniperL2Comment = ui_->CheckBoxAddJuniperL2Comment->isChecked();
  values.RemoveGTPUHeader = ui_->CheckBoxRemoveGTPUHeader->isChecked();
  values.RemoveGREHeader = ui_->CheckBoxRemoveGREHeader->isChecked();
  values.RemoveMPLSShims = ui_->CheckBoxRemoveMPLSShims->isChecked();
  values.RemoveCAPWAP = ui_->CheckBoxRemoveCAPWAP->isChecked();
  values.RemoveVLANs = ui_->CheckBoxRemoveVLANs->isChecked();
  values.AddSHBComment = ui_->CheckBoxAddSHBComment->isChecked();
  values.ModifyIDBInterfaceName = ui_->CheckBoxModifyPCAPngIDB->isChecked();
  values.IDBInterfaceName = ui_->EditPCAPngIDBInterfaceName->text().toStdString();
  return values;
}

tEditParameters TFormTaskEdit::getParameters() const { return BuildEditParameters(Values()); }

tOutputPageRecord TFormTaskEdit::OutputPage() const { return output_->Read(); }

void TFormTaskEdit::setFolderPicker(tFolderPicker picker) { output_->setFolderPicker(std::move(picker)); }

void TFormTaskEdit::showEvent(QShowEvent* event) {
  ui_->TreeViewNavigation->expandAll();
  ui_->TreeViewNavigation->setCurrentItem(ui_->TreeViewNavigation->topLevelItem(0));
  ui_->PageControlEditSettings->setCurrentIndex(0);
  QDialog::showEvent(event);
}

void TFormTaskEdit::onChangeTreeViewNavigation(QTreeWidgetItem* current) {
  if (current == nullptr) return;
  const int page = EditNavigationPage(current->text(0).toStdString());
  if (page >= 0) ui_->PageControlEditSettings->setCurrentIndex(page);
}

void TFormTaskEdit::onChangePacketListSettings() {
  const tPacketListEnabling enabling =
      PacketListEnabling(ui_->RadioButtonEditPacketListActive->isChecked(), ui_->CheckBoxFixFrameSizeMeta->isChecked(),
                         OwnEnabledFlag(*ui_->CheckBoxDeduplicatePackets), ui_->CheckBoxDeduplicatePackets->isChecked());
  ui_->GroupBoxActionPackets->setEnabled(enabling.Group);
  ui_->CheckBoxReorderPacketsByAbsoluteTime->setEnabled(enabling.ReorderBox);
  ui_->CheckBoxFixFrameSizeMeta->setEnabled(enabling.FrameSizeBox);
  ui_->CheckBoxFixFrameSizeMetaNonHardSliced->setEnabled(enabling.NonHardSlicedBox);
  for (QWidget* control : {static_cast<QWidget*>(ui_->LabelFrameDeduplicationBuffer),
                           static_cast<QWidget*>(ui_->EditPacketListDeduplicateFrames),
                           static_cast<QWidget*>(ui_->LabelFrameDeduplicationBufferUnit),
                           static_cast<QWidget*>(ui_->LabelFrameDeduplicationBufferTimeLimit),
                           static_cast<QWidget*>(ui_->EditFrameHistoryMsec),
                           static_cast<QWidget*>(ui_->LabelFrameDeduplicationTimeLimitUnit),
                           static_cast<QWidget*>(ui_->CheckBoxThoroughSearch)})
    control->setEnabled(enabling.Deduplication);
}

void TFormTaskEdit::onChangeEditLayerSettings() {
  const tEditLayersEnabling enabling = EditLayersEnabling(
      ui_->CheckBoxReplaceLinuxCookedHeaderWithEthernet->isChecked(), ui_->CheckBoxSLLReplaceEtherType->isChecked());
  ui_->CheckBoxSLLReplaceEtherType->setEnabled(enabling.EtherTypeBox);
  for (QWidget* control :
       {static_cast<QWidget*>(ui_->LabelOriginalEtherType), static_cast<QWidget*>(ui_->EditOriginalEtherType),
        static_cast<QWidget*>(ui_->LabelReplacementEtherType), static_cast<QWidget*>(ui_->EditReplacementEtherType),
        static_cast<QWidget*>(ui_->LabelEtherTypeHint)})
    control->setEnabled(enabling.EtherTypeEdits);
  ui_->LabelSLLMACAddress->setEnabled(enabling.PseudoMAC);
  ui_->EditSLLMACAddress->setEnabled(enabling.PseudoMAC);
}

void TFormTaskEdit::onChangeRemoveLayersSettings() {
  const tRemoveLayersEnabling enabling =
      RemoveLayersEnabling(ui_->CheckBoxRemoveJuniperHeader->isChecked(), ui_->CheckBoxAddJuniperL2Header->isChecked());
  ui_->CheckBoxAddJuniperL2Header->setEnabled(enabling.PseudoHeaderBox);
  ui_->CheckBoxAddJuniperL2Comment->setEnabled(enabling.CommentBox);
}

void TFormTaskEdit::onChangeOutputSettings() { output_->ApplyEnabling(); }

void TFormTaskEdit::RunEnablingRules() {
  onChangePacketListSettings();
  onChangeEditLayerSettings();
  onChangeRemoveLayersSettings();
  onChangeOutputSettings();
}

}  // namespace vvd::desktop
