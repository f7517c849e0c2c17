// Pictures of the task forms: each page of the edit form with settings that show its enabling,
// one with an invalid pseudo MAC, and the separation form.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <string>

#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/separate/task_separation_form.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/screen_registry.h"

namespace {

using vvd::test::Find;

void ShowEntry(QWidget& form, const QString& text) {
  auto* tree = Find<QTreeWidget>(&form, "TreeViewNavigation");
  const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  if (!items.isEmpty()) tree->setCurrentItem(items.front());
}

}  // namespace

// Opening the form shows its first page: it is opened once, then its pages are picked.
VVD_SCREEN(TaskEditForm) {
  vvd::desktop::TFormTaskEdit form;
  form.show();
  Find<QRadioButton>(&form, "RadioButtonEditPacketListActive")->setChecked(true);
  Find<QCheckBox>(&form, "CheckBoxReorderPacketsByAbsoluteTime")->setChecked(true);
  Find<QCheckBox>(&form, "CheckBoxFixFrameSizeMeta")->setChecked(true);
  Find<QCheckBox>(&form, "CheckBoxReplaceLinuxCookedHeaderWithEthernet")->setChecked(true);
  Find<QCheckBox>(&form, "CheckBoxSLLReplaceEtherType")->setChecked(true);
  Find<QLineEdit>(&form, "EditOriginalEtherType")->setText("0x88b5");
  Find<QLineEdit>(&form, "EditReplacementEtherType")->setText("0x88b6");
  Find<QLineEdit>(&form, "EditSLLMACAddress")->setText("02:00:00:aa:bb:cc");
  Find<QCheckBox>(&form, "CheckBoxRemoveJuniperHeader")->setChecked(true);
  Find<QCheckBox>(&form, "CheckBoxAddJuniperL2Header")->setChecked(true);
  Find<QCheckBox>(&form, "CheckBoxRemoveVLANs")->setChecked(true);
  Find<QCheckBox>(&form, "CheckBoxModifyPCAPngIDB")->setChecked(true);
  Find<QLineEdit>(&form, "EditPCAPngIDBInterfaceName")->setText("eth0 (edited)");
  Find<QRadioButton>(&form, "RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
  Find<QLineEdit>(&form, "LabeledEditOutputToAbsoluteDirectory")->setText("/home/user/captures/edited");
  Find<QCheckBox>(&form, "CheckBoxSetFileDateTo")->setChecked(true);
  Find<QComboBox>(&form, "ComboBoxSetFileTimestampScope")->setCurrentIndex(1);
  screen.Save(form, "packet-list");
  ShowEntry(form, "Edit");
  screen.Save(form, "edit-layers");
  ShowEntry(form, "Remove");
  screen.Save(form, "remove-layers");
  ShowEntry(form, "PCAPng Meta");
  screen.Save(form, "pcapng-meta");
  ShowEntry(form, "Output");
  screen.Save(form, "output");
  // A pseudo MAC that would be read as another address: red, "&Okay" disabled.
  Find<QLineEdit>(&form, "EditSLLMACAddress")->setText("0102:0304:0506");
  ShowEntry(form, "Edit");
  screen.Save(form, "invalid-mac");
}

// The form as it opens for a new task: nothing chosen, the dependent controls disabled.
VVD_SCREEN(TaskEditFormDefaults) {
  vvd::desktop::TFormTaskEdit form;
  form.show();
  screen.Save(form, "defaults");
  ShowEntry(form, "Edit");
  screen.Save(form, "defaults-edit-layers");
  ShowEntry(form, "Output");
  screen.Save(form, "defaults-output");
}

VVD_SCREEN(TaskSeparationForm) {
  vvd::desktop::TFormTaskSeparation form;
  screen.Save(form);
  Find<QRadioButton>(&form, "RadioButtonFileOutputToSubdirectory")->setChecked(true);
  screen.Save(form, "subdirectory");
  // "put in the following directory" without a folder yet: "&Okay" waits for one.
  Find<QRadioButton>(&form, "RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
  screen.Save(form, "no-folder");
}
