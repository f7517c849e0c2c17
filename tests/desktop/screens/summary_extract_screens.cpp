// Pictures of the summary's extraction and export over a capture written here: the TCP list's
// menu with its "Extract" items, the window while it extracts the selected rows (status bar with
// the progress and the file being read), once it is done (what went where, the selection's
// totals kept), after one file per row into a folder that holds those files already (stopped,
// the error box shown), after an extraction from a capture cut since its scan (what was extracted
// and the damage, each shortened on its own) and while it writes a CSV file.
#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <string>

#include "desktop/summary/form_conversation_summary.h"
#include "desktop/summary/form_multi_file_extract_settings.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/screen_registry.h"
#include "desktop/support/scripted_dialogs.h"
#include "frameprocessors/capture_file_support.h"
#include "parser/frame_builder.h"
#include "support/test_support.h"
#include "tasks/set_storage.h"

namespace {

using vvd::desktop::SummaryPage;
using vvd::desktop::TFormConversationSummary;

// Twelve TCP conversations of 10.0.0.x with 10.0.0.1:443, forty frames each, interleaved.
std::string ManyConversations() {
  std::vector<vvd::test::PacketSpec> packets;
  std::uint64_t time = 1'700'000'000'000'000;
  for (int frame = 0; frame < 40; ++frame)
    for (std::uint8_t client = 2; client < 14; ++client) {
      const bool fromClient = frame % 2 == 0;
      const vvd::test::Bytes bytes =
          vvd::test::FrameBuilder()
              .ethernet()
              .ipv4({.source = {10, 0, 0, fromClient ? client : std::uint8_t{1}},
                     .destination = {10, 0, 0, fromClient ? std::uint8_t{1} : client}})
              .tcp({.sourcePort = static_cast<std::uint16_t>(fromClient ? 50000 + client : 443),
                    .destinationPort = static_cast<std::uint16_t>(fromClient ? 443 : 50000 + client)})
              .payload(std::vector<std::uint8_t>(200, 0x41))
              .build();
      packets.push_back({0, time, std::string(bytes.begin(), bytes.end())});
      time += 1000;
    }
  return vvd::test::NamedInterfacePcapng({{"eth0"}}, packets);
}

// Saves the window once the running command shows its progress: at the first repaint in which
// the status bar's panel 1 (the file read) or panel 0 (the export) has its text. A timer of 0 ms
// fires at each of the command's repaints while it lives.
class SaveWhileWorking {
public:
  SaveWhileWorking(TFormConversationSummary& window, vvd::test::Screen& screen, std::string state, int panel) {
    QObject::connect(&timer_, &QTimer::timeout, &window, [this, &window, &screen, state = std::move(state), panel] {
      if (!window.Working() || window.StatusPanel(panel).text().isEmpty() ||
          window.StatusPanel(0).text() == "Status: Extracting frames")
        return;
      timer_.stop();
      screen.Save(window, state);
    });
    timer_.start(0);
  }

private:
  QTimer timer_;
};

}  // namespace

VVD_SCREEN(SummaryExtraction) {
  const vvd::test::ScopedHome home;
  vvd::test::ScriptedDialogs dialogs;
  const vvd::test::TempDir dir;
  vvd::tTracefileList files;
  files.addFile(vvd::test::ListEntry(dir.writeFile("branch-office.pcapng", ManyConversations())));
  vvd::tConversationStorage storage;
  vvd::test::FillStorageFromSet(files, storage);

  TFormConversationSummary window;
  window.setMinimumSize(1240, 600);
  window.SetTracefileList(&files);
  window.SetConversationStore(&storage);
  window.show();
  window.TimerDisplayAll().stop();
  window.DisplayConversationStore();
  window.findChild<QTabWidget*>("PageControlSummary")->setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
  QTreeView& list = window.List(SummaryPage::TCPConversations);
  for (const int row : {1, 3, 4})
    list.selectionModel()->select(list.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

  QMenu* menu = window.PrepareListMenu(SummaryPage::TCPConversations, list.visualRect(list.model()->index(3, 1)).center());
  if (menu != nullptr) screen.Save(*menu, "tcp");

  dialogs.AnswerSave((dir / "three-sessions.pcapng").string());
  {
    const SaveWhileWorking saving(window, screen, "extracting", 1);
    window.MenuAction(vvd::desktop::SummaryMenuItem::ConversationExtractToSingleFile).trigger();
  }
  screen.Save(window, "extracted");

  // One file per row, twice into the same folder: the second run stops at the first file there.
  window.MultiFileDialog().SetTargetDirectory((dir / "per-row").string() + "/");
  for (int run = 0; run < 2; ++run) {
    window.PrepareListMenu(SummaryPage::TCPConversations, list.visualRect(list.model()->index(3, 1)).center());
    QTimer::singleShot(0, &window, [&window] { window.MultiFileDialog().accept(); });
    window.MenuAction(vvd::desktop::SummaryMenuItem::ConversationExtractToMultipleFiles).trigger();
    screen.Save(window, run == 0 ? "extracted-per-row" : "extract-stopped");
  }

  // The capture cut in the middle since its scan: the status bar says what was extracted and
  // the damage, each part shortened on its own.
  {
    const std::string capture = (dir / "branch-office.pcapng").string();
    const std::string bytes = vvd::test::ReadFileBytes(capture);
    dir.writeFile("branch-office.pcapng", bytes.substr(0, bytes.size() / 2 + 7));
    dialogs.AnswerSave((dir / "three-sessions-again.pcapng").string());
    window.PrepareListMenu(SummaryPage::TCPConversations, list.visualRect(list.model()->index(3, 1)).center());
    window.MenuAction(vvd::desktop::SummaryMenuItem::ConversationExtractToSingleFile).trigger();
    screen.Save(window, "extracted-damaged");
  }

  dialogs.AnswerSave((dir / "sessions.csv").string());
  {
    const SaveWhileWorking saving(window, screen, "exporting", 0);
    window.ExportListToCsv(SummaryPage::TCPConversations);
  }
}
