// Pictures of the merge task form with two files of several interfaces (each page, a selected
// interface with its target marked, a refused mapping), the single-interface mode, and the
// interface dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "desktop/forms/merge/edit_interface_form.h"
#include "desktop/forms/merge/task_merge_form.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/screen_registry.h"
#include "frameprocessors/capture_file_support.h"
#include "support/test_support.h"

namespace {

using vvd::test::Find;
namespace desktop = vvd::desktop;

constexpr std::uint64_t kBase = 1'700'000'000'000'000ULL;

void ShowEntry(QWidget& form, const QString& text) {
  auto* tree = Find<QTreeWidget>(&form, "TreeViewNavigation");
  const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  if (!items.isEmpty()) tree->setCurrentItem(items.front());
}

// Two sensors' files: "sensor-a" with eth0 and the cooked "any", "sensor-b" with eth0 and em1.
struct TwoSensors {
  TwoSensors() {
    const auto a = dir.writeFile("sensor-a.pcapng",
                                 vvd::test::NamedInterfacePcapng({{"eth0"}, {"any", 113}},
                                                                 {{0, kBase + 1, vvd::test::MarkedFrame(1)}}));
    const auto b = dir.writeFile("sensor-b.pcapng",
                                 vvd::test::NamedInterfacePcapng({{"eth0"}, {"em1", 1, 262'144}},
                                                                 {{0, kBase + 2, vvd::test::MarkedFrame(2)}}));
    list.addFile(vvd::test::ListEntry(a));
    list.addFile(vvd::test::ListEntry(b));
  }
  vvd::test::TempDir dir;
  vvd::tTracefileList list;
};

void SelectInterface(QWidget& form, int file, int row) {
  auto* view = Find<QTreeView>(&form, "VSTInterfaceMappingList");
  const QModelIndex index = view->model()->index(row, 0, view->model()->index(file, 0));
  view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

VVD_SCREEN(TaskMergeForm) {
  TwoSensors files;
  desktop::TFormTaskMerge form;
  form.PrepareMapper(files.list);
  Find<QRadioButton>(&form, "RadioButtonUniqueInterfaces")->click();
  form.show();
  screen.Save(form, "general");
  ShowEntry(form, "Interface Mappings");
  SelectInterface(form, 1, 1);
  screen.Save(form, "mappings");
  // The cooked interface clicked onto an Ethernet target: refused, the status line says why.
  SelectInterface(form, 0, 1);
  auto* targets = Find<QTableView>(&form, "VSTTargetInterfaceList");
  targets->selectRow(0);
  emit targets->clicked(targets->model()->index(0, 1));
  screen.Save(form, "mapping-refused");
  Find<QRadioButton>(&form, "RadioButtonFilterActionEnable")->click();
  vvd::tFrameFilter filter;
  filter.PortFilter.PortFilterType = vvd::ftSingle;
  filter.PortFilter.Layer4Protocol = vvd::l4TCP;
  filter.PortFilter.SinglePort = 443;
  form.FilterSet().AddFilter(filter);
  form.RefreshFilterList();
  ShowEntry(form, "Filter");
  screen.Save(form, "filters");
  // The output page as it comes: the time-stamp list waits for a click on its box.
  ShowEntry(form, "Output");
  screen.Save(form, "output-new");
  for (int click = 0; click < 2; ++click) Find<QCheckBox>(&form, "CheckBoxSetFileDateTo")->click();
  Find<QComboBox>(&form, "ComboBoxSetFileTimestampScope")->setCurrentIndex(desktop::kSpecificDateScope);
  screen.Save(form, "output");
  form.hide();
  form.DiscardMapper();
}

// Files of one link type: every interface on one target.
VVD_SCREEN(TaskMergeFormSingleInterface) {
  vvd::test::TempDir dir;
  vvd::tTracefileList list;
  for (const char* name : {"north.pcapng", "south.pcapng"})
    list.addFile(vvd::test::ListEntry(dir.writeFile(
        name, vvd::test::NamedInterfacePcapng({{"eth0"}, {"eth1"}}, {{0, kBase, vvd::test::MarkedFrame(0)}}))));
  desktop::TFormTaskMerge form;
  form.PrepareMapper(list);
  Find<QRadioButton>(&form, "RadioButtonMapToSingleInterface")->click();
  form.show();
  screen.Save(form, "single-general");
  ShowEntry(form, "Interface Mappings");
  SelectInterface(form, 1, 1);
  screen.Save(form, "single-mappings");
  form.hide();
  form.DiscardMapper();
}

VVD_SCREEN(EditInterfaceDialog) {
  desktop::TFormEditInterface dialog;
  dialog.initialize();
  screen.Save(dialog, "new");
  vvd::tCaptureInterface wlan(0, 105, vvd::ioFromFile);
  wlan.Name = "wlan0mon";
  wlan.Description = "monitor mode";
  wlan.SnapLength = 262'144;
  wlan.TimeStampResolution = 9;
  dialog.PrepareForm(wlan, false);
  screen.Save(dialog, "802.11-target");
  Find<QComboBox>(&dialog, "ComboBoxTimestampResolution")->setCurrentIndex(desktop::kCustomResolutionIndex);
  Find<QLineEdit>(&dialog, "EditCustomTSResolution")->setText("300");
  screen.Save(dialog, "invalid-resolution");
}
