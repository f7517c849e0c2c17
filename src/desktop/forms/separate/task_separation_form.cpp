#include "desktop/forms/separate/task_separation_form.h"

#include <utility>

#include "desktop/forms/shared/form_validity.h"
#include "desktop/forms/shared/output_page_controls.h"
#include "desktop/settings/form_storage_manager.h"
#include "ui_task_separation_form.h"

namespace vvd::desktop {

TFormTaskSeparation::TFormTaskSeparation(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormTaskSeparation>()) {
  ui_->setupUi(this);
  output_ = std::make_unique<tOutputPageControls>(*this, tSelectFolderButtonRule::AlwaysEnabled);
  ShowOutputPlaceholderHint(*ui_->MemoOutputHint, true);
  output_->Connect(*this);
  output_->RegisterChecks(*new tFormValidity(*ui_->ButtonOkay));  // owned by the button
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  onChangeOutputSettings();
}

TFormTaskSeparation::~TFormTaskSeparation() = default;

bool TFormTaskSeparation::LoadSettings(const std::string& filename) {
  ui_->LabeledEditOutputToSubdirectory->setText(QString::fromUtf8(kSeparationSubdirectoryDefault));
  ui_->LabeledEditOutputToAbsoluteDirectory->clear();
  bool read = false;
  {
    tFormStorageManager store(*this);
    read = store.retrieveFormFromDB(filename);
  }
  onChangeOutputSettings();
  return read;
}

bool TFormTaskSeparation::SaveSettings(const std::string& filename) {
  tFormStorageManager store(*this);
  const bool written = store.storeFormToDB(filename, "TaskSeparate");
  saveError_ = store.OpenRefusal();
  return written;
}

tOutputPageRecord TFormTaskSeparation::OutputPage() const { return output_->Read(); }

void TFormTaskSeparation::setFolderPicker(tFolderPicker picker) { output_->setFolderPicker(std::move(picker)); }

void TFormTaskSeparation::onChangeOutputSettings() { output_->ApplyEnabling(); }

}  // namespace vvd::desktop
