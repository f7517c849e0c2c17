// Pictures of the own controls, as a window shows them.
#include <QVBoxLayout>
#include <QWidget>

#include "desktop/support/screen_registry.h"
#include "desktop/widgets/labeled_edit.h"
#include "desktop/widgets/list_view.h"
#include "desktop/widgets/panel.h"
#include "desktop/widgets/value_list_editor.h"

VVD_SCREEN(OwnControls) {
  using namespace vvd::desktop;
  QWidget window;
  window.setObjectName("OwnControls");
  window.setWindowTitle("Own controls");
  auto* layout = new QVBoxLayout(&window);  // owned by the window, like the controls below

  auto* edit = new LabeledEdit(&window);
  edit->setLabelText("Output Folder:");
  edit->setText("/home/user/captures/anonymized");
  layout->addWidget(edit);

  auto* list = new ListView(&window);
  list->setHeaderLabels({"Original", "Replacement"});
  list->setCheckBoxes(true);
  list->addRow({"192.168.1.10", "10.0.0.1"}, true);
  list->addRow({"192.168.1.11", "10.0.0.2"}, false);
  list->addRow({"fe80::1", "fe80::aa"}, true);
  list->resizeColumnToContents(0);
  layout->addWidget(list);

  auto* values = new ValueListEditor(&window);
  values->setStrings({"ToggleAdvAlwaysClearProfileSelector=true", "ToggleAdvDoNotAskWhenRemovingTasks=false",
                      "ToggleAdvMainResizeLowerPanel=true", "ToggleAdvOverwriteExistingFile=true"});
  layout->addWidget(values);

  auto* panel = new Panel(&window);
  panel->setCaption("Drop capture files here");
  panel->setMinimumHeight(48);
  layout->addWidget(panel);

  window.setMinimumWidth(460);
  screen.Save(window);
}
