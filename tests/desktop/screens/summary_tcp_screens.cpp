// Pictures of the summary's TCP page coloured by session state with marked rows, its
// aggregated view and highlight mode, and of the three small dialogs.
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include "desktop/summary/form_configure_conversation_display.h"
#include "desktop/summary/form_conversation_summary.h"
#include "desktop/summary/form_go_to_dialog.h"
#include "desktop/summary/form_multi_file_extract_settings.h"
#include "desktop/summary/summary_settings.h"
#include "desktop/support/screen_registry.h"
#include "desktop/support/summary_fixture.h"

namespace {

using vvd::desktop::SummaryPage;
using vvd::desktop::TFormConversationSummary;

void ShowTCPPage(TFormConversationSummary& window) {
  window.setMinimumSize(1240, 600);
  window.show();
  window.TimerDisplayAll().stop();
  window.DisplayConversationStore();
  window.findChild<QTabWidget*>("PageControlSummary")->setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
}

void SelectSessions(TFormConversationSummary& window, std::initializer_list<std::int32_t> indexes) {
  QTreeView& list = window.List(SummaryPage::TCPConversations);
  list.clearSelection();
  for (const std::int32_t index : indexes)
    list.selectionModel()->select(window.TCPModel().IndexOfRow(window.TCPModel().RowOfIndex(index)),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

}  // namespace

VVD_SCREEN(SummaryTCPList) {
  vvd::tConversationStorage storage;
  vvd::test::FillSummaryStorage(storage, 60, 4);
  TFormConversationSummary window;
  window.SetConversationStore(&storage);
  ShowTCPPage(window);
  // Marked rows (some marked in the storage, two more here), one selected.
  SelectSessions(window, {4, 9});
  window.ToggleRowMarker();
  SelectSessions(window, {2});
  screen.Save(window, "coloured-marked");

  window.ToggleHighlightMode();
  SelectSessions(window, {6});
  screen.Save(window, "highlight");
  window.ToggleHighlightMode();

  window.ToggleAggregatedMode();
  SelectSessions(window, {3});
  screen.Save(window, "aggregated");
}

VVD_SCREEN(SummarySmallDialogs) {
  TFormConversationSummary window;
  vvd::desktop::TFormConfigureConversationDisplay& display = window.DisplaySettingsDialog();
  display.Fill(vvd::desktop::DefaultConversationDialogSettings());
  screen.Save(display, "display-general");
  display.findChild<QTabWidget*>("PageControlSettings")->setCurrentIndex(1);
  display.findChild<QListWidget*>("VSTTCPListColors")->setCurrentRow(8);
  screen.Save(display, "display-colours");

  vvd::desktop::TFormGoToDialog& goTo = window.GoToDialog();
  goTo.findChild<QLineEdit*>("LabeledEditGoTo")->setText("250");
  screen.Save(goTo, "go-to");

  vvd::desktop::TFormMultiFileExtractSettings& multi = window.MultiFileDialog();
  multi.SetTargetDirectory("/home/analyst/captures/extracted/");
  screen.Save(multi, "multi-file");
  multi.findChild<QCheckBox*>("CheckBoxTruncateAfter")->setChecked(true);
  multi.findChild<QLineEdit*>("EditFileFormat")->setText("<sourceip>:<count>.pcapng");
  screen.Save(multi, "multi-file-refused");
}
