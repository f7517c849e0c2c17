#include <QAction>
#include <QApplication>
#include <QCommandLinkButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/general_helpers.h"
#include "base/log.h"
#include "desktop/dialogs/about_form.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/qt_dialog_service.h"
#include "desktop/app/form_main.h"
#include "desktop/app/main_window_texts.h"
#include "desktop/shell/window_label.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "support/scoped_environment.h"
#include "fileset/tracefile_set_loader.h"

namespace vvd::desktop {
namespace {

using test::Find;
using testing::ElementsAre;
using testing::IsEmpty;

class MainWindow : public testing::Test {
protected:
  test::ScopedHome home_;
  test::ScriptedDialogs dialogs_;
};

std::string Version() { return FileVersionText(QCoreApplication::applicationFilePath().toStdString()); }

TEST_F(MainWindow, OpensOnGettingStartedWithoutTabHeadersAndWithQuickInfo) {
  TFormMain main{CommandLine()};
  main.show();
  QApplication::processEvents();

  auto* fileList = Find<QStackedWidget>(&main, "PageControlFileList");
  EXPECT_EQ(fileList->currentWidget()->objectName(), "TabSheetGettingStarted");
  EXPECT_TRUE(Find<QPushButton>(&main, "ButtonAddTracefiles")->isVisible());
  EXPECT_TRUE(Find<QPushButton>(&main, "ButtonAddDirectory")->isVisible());

  auto* details = Find<QTabWidget>(&main, "PageControlMainDetails");
  EXPECT_EQ(details->currentWidget()->objectName(), "TabSheetQuickInfo");
  EXPECT_FALSE(details->isTabVisible(details->indexOf(Find<QWidget>(&main, "TabSheetPCAPngDetails"))));
  EXPECT_FALSE(details->isTabVisible(details->indexOf(Find<QWidget>(&main, "TabSheetProcessingStatus"))));
  EXPECT_TRUE(details->isTabVisible(details->indexOf(Find<QWidget>(&main, "TabSheetLog"))));
  EXPECT_EQ(Find<QStackedWidget>(&main, "PageControlProcessingStatusDetails")->currentWidget()->objectName(),
            "TabSheetFileScanDetails");

  EXPECT_EQ(Find<QLabel>(&main, "LabelValueFilename")->text(), "n/a");
  EXPECT_TRUE(Find<QPushButton>(&main, "ButtonQuickInfoScanNow")->isHidden());
  EXPECT_FALSE(Find<QPushButton>(&main, "ButtonQuickInfoScanNow")->isEnabled());
  EXPECT_TRUE(Find<QPlainTextEdit>(&main, "RichEditLog")->isReadOnly());
  EXPECT_EQ(main.StatusPanel(1).text(), "Status: Idle");
  EXPECT_EQ(main.StatusPanel(2).text(), "Files: 0");
  EXPECT_EQ(main.TraceSetLoader().FileCount(), 0);
  EXPECT_EQ(main.TaskListManager(), nullptr);
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
}

// The status bar's panels keep their texts apart: a frame line is drawn between the texts of
// neighbouring panels, clear of both, and a long state text is shown whole beside "Files: N".
TEST_F(MainWindow, StatusPanelsKeepTheirTextsApart) {
  TFormMain main{CommandLine()};
  main.resize(1100, 700);
  main.show();
  main.StatusPanel(1).setText("Status: Processing tasks");
  main.StatusPanel(2).setText("Files: 12,345");
  main.StatusPanel(3).setText("/captures/a.pcap");
  main.StatusPanel(4).setText("Total Frames: 25  Total Bytes: 1,350");
  QApplication::processEvents();
  // Where a panel's (left-aligned) text lies, in the status bar.
  const auto textSpan = [&main](int i) {
    const QLabel& panel = main.StatusPanel(i);
    const int start = panel.geometry().left() + panel.contentsRect().left() + panel.margin();
    return std::pair{start, start + panel.fontMetrics().horizontalAdvance(panel.text())};
  };
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    const QLabel& panel = main.StatusPanel(i);
    EXPECT_GT(panel.frameWidth(), 0);
    EXPECT_LE(textSpan(i).second, panel.geometry().left() + panel.contentsRect().right() - panel.margin());
    if (i == 1) continue;
    // The previous panel's right frame and this one's left frame lie between the two texts,
    // with room on both sides.
    EXPECT_LT(textSpan(i - 1).second, main.StatusPanel(i - 1).geometry().right() - main.StatusPanel(i - 1).frameWidth());
    EXPECT_GT(textSpan(i).first, panel.geometry().left() + panel.frameWidth());
  }
}

// With no file and no task nothing can be run or added yet; the quick-add buttons show as
// command links while the task list is empty.
TEST_F(MainWindow, StartsWithTheCommandsThatNeedFilesOrTasksDisabled) {
  TFormMain main{CommandLine()};
  main.show();
  QApplication::processEvents();
  for (const char* name : {"ButtonQuickAddAnonymizationTask", "ButtonQuickAddExtractionTask", "ButtonQuickAddEditTask",
                           "ButtonQuickAddMergeTask"}) {
    auto* button = Find<QCommandLinkButton>(&main, name);
    EXPECT_TRUE(button->isVisible()) << name;
    EXPECT_FALSE(button->isEnabled()) << name;
  }
  EXPECT_FALSE(Find<QToolButton>(&main, "ButtonAddTask")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(&main, "ButtonEditTask")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(&main, "ButtonRemoveTask")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(&main, "ButtonExecuteTasks")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(&main, "ButtonAbortScan")->isEnabled());
  EXPECT_FALSE(Find<QAction>(&main, "MenuCommunicationDetails")->isEnabled());
  EXPECT_FALSE(Find<QAction>(&main, "MenuRenameFiles")->isEnabled());
  // F9 runs the list whatever the button says.
  EXPECT_TRUE(Find<QAction>(&main, "ActionRunTask")->isEnabled());
  EXPECT_EQ(Find<QAction>(&main, "ActionRunTask")->shortcut(), QKeySequence(Qt::Key_F9));
  EXPECT_TRUE(main.actions().contains(Find<QAction>(&main, "ActionRunTask")));
}

TEST_F(MainWindow, MenusCarryTheDesignedCaptionsAndShortcuts) {
  TFormMain main{CommandLine()};
  struct Entry {
    const char* name;
    const char* text;
    const char* shortcut;
  };
  const Entry entries[] = {
      {"MenuLoadFiles", "&Add Tracefiles", "Ctrl+O"},
      {"MenuLoadFromDirectory", "Add from &Directory", ""},
      {"MenuExit", "E&xit", ""},
      {"MenuCommunicationDetails", "&Communication Details", "Ctrl+D"},
      {"MenuRenameFiles", "&Rename Files", "Ctrl+R"},
      {"MenuSetWindowLabel", "Set Window Label", "Ctrl+L"},
      {"MenuPreferences", "&Preferences", "Ctrl+P"},
      {"MenuOpenHelp", "Corvane &Help", ""},
      {"MenuCheckForUpdate", "Check for &Update", ""},
      {"MenuAbout", "&About", ""},
  };
  QStringList inMenus;
  for (QAction* menu : main.menuBar()->actions()) {
    for (QAction* action : menu->menu()->actions()) inMenus << action->objectName();
  }
  for (const auto& entry : entries) {
    auto* action = Find<QAction>(&main, entry.name);
    EXPECT_EQ(action->text(), entry.text) << entry.name;
    EXPECT_EQ(action->shortcut(), QKeySequence(entry.shortcut)) << entry.name;
    EXPECT_TRUE(inMenus.contains(entry.name)) << entry.name;
  }
  // The popups hold the file list's and the task list's entries; "&Add" drops the task popup.
  QStringList popup;
  for (QAction* action : Find<QMenu>(&main, "PopupMenuFilelist")->actions()) popup << action->objectName();
  EXPECT_TRUE(popup.contains("MenuPopupMainRemoveFiles"));
  EXPECT_TRUE(popup.contains("MenuPopupMainRenameFile"));
  EXPECT_EQ(Find<QToolButton>(&main, "ButtonAddTask")->menu(), Find<QMenu>(&main, "PopupMenuTasks"));
  EXPECT_EQ(Find<QMenu>(&main, "PopupMenuTasks")->actions().size(), 7);
}

TEST_F(MainWindow, TheCaptionNamesVersionLabelAndScaling) {
  {
    TFormMain main{CommandLine()};
    main.show();
    QApplication::processEvents();
    EXPECT_EQ(main.windowTitle().toStdString(), "Corvane x64 - Beta Version Version " + Version());
  }
  {
    SetWindowLabel(" bench ");
    TFormMain main{CommandLine({"-NOSCALE"})};
    main.show();
    QApplication::processEvents();
    SetWindowLabel("");
    EXPECT_FALSE(main.Scaled());
    EXPECT_EQ(main.windowTitle().toStdString(),
              "Corvane x64 - Beta Version Version " + Version() + " [ bench ] [NoScale]");
    main.UpdateWindowCaption();
    EXPECT_EQ(main.windowTitle().toStdString(), "Corvane x64 - Beta Version Version " + Version() + " [NoScale]");
  }
  {
    log::Enable((home_.path() / "caption.log").string());
    TFormMain main{CommandLine()};
    main.show();
    QApplication::processEvents();
    log::Disable();
    EXPECT_EQ(main.windowTitle().toStdString(),
              "Corvane x64 - Beta Version (logging active) Version " + Version());
    const std::string text = test::ReadFileBytes(home_.path() / "caption.log");
    EXPECT_NE(text.find("Forms are scaled"), std::string::npos);
    EXPECT_NE(text.find("Logging enabled for project Corvane x64 running in debug mode"),
              std::string::npos);
    EXPECT_NE(text.find("Path to binary is \"" + QCoreApplication::applicationFilePath().toStdString() + "\""),
              std::string::npos);
  }
}

TEST_F(MainWindow, AboutShowsTheAboutBoxModally) {
  TFormMain main{CommandLine()};
  main.show();
  QString shown;
  QTimer::singleShot(0, [&shown] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (qobject_cast<TFormAbout*>(modal) != nullptr) shown = modal->windowTitle();
      modal->close();
    }
  });
  Find<QAction>(&main, "MenuAbout")->trigger();
  EXPECT_EQ(shown, "About Corvane");
}

TEST_F(MainWindow, HelpDoesNothingAndExitClosesTheWindow) {
  TFormMain main{CommandLine()};
  main.show();
  QApplication::processEvents();
  Find<QAction>(&main, "MenuOpenHelp")->trigger();
  EXPECT_TRUE(main.isVisible());
  Find<QAction>(&main, "MenuExit")->trigger();
  EXPECT_FALSE(main.isVisible());
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
}

// Commands that exist but whose behaviour comes with the file list and the task list do
// nothing yet, and nothing of them may crash. The update check asks a port of 127.0.0.1 where
// nothing listens, and says so.
TEST_F(MainWindow, EveryActionCanBeTriggeredAtStart) {
  test::ScopedEnvironment environment({"http_proxy", "all_proxy", "ALL_PROXY"});
  environment.Set("CORVANE_UPDATE_URL", "http://127.0.0.1:1");
  TFormMain main{CommandLine()};
  main.show();
  QApplication::processEvents();
  for (QAction* action : main.findChildren<QAction*>()) {
    const QString name = action->objectName();
    if (name.isEmpty() || name == "MenuExit" || name == "MenuAbout" || action->menu() != nullptr) continue;
    action->trigger();
  }
  QApplication::processEvents();
  EXPECT_TRUE(main.isVisible());
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("Update check failed, maybe there is no direct connection to the "
                                               "internet or outgoing https on port 443 is blocked."));
}

TEST_F(MainWindow, ClosingWhileBusyAsksToAbortFirst) {
  TFormMain main{CommandLine()};
  main.show();
  QApplication::processEvents();
  int abortRequests = 0;
  {
    BusyScope busy([&abortRequests] { ++abortRequests; });
    dialogs_.AnswerBox(BoxButton::No);
    main.close();
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(abortRequests, 0);
    ASSERT_EQ(dialogs_.Boxes().size(), 1U);
    EXPECT_EQ(dialogs_.Boxes()[0].kind, BoxKind::Confirmation);
    EXPECT_THAT(dialogs_.Boxes()[0].buttons, ElementsAre(BoxButton::Yes, BoxButton::No));

    dialogs_.AnswerBox(BoxButton::Yes);
    Find<QAction>(&main, "MenuExit")->trigger();
    EXPECT_EQ(abortRequests, 1);
    // The work has not returned yet: the window waits for it.
    QApplication::processEvents();
    EXPECT_TRUE(main.isVisible());
    // A second close while waiting asks nothing more.
    main.close();
    EXPECT_EQ(dialogs_.Boxes().size(), 2U);
  }
  QApplication::processEvents();
  EXPECT_FALSE(main.isVisible());
}

// While work runs, the program's boxes (a frame error's Ignore/Abort) leave the main window open
// to the window system's close, which Qt drops for a window a modal box blocks; at other times a
// box is modal as ever.
TEST_F(MainWindow, ABoxShownWhileBusyLeavesTheMainWindowOpenToAClose) {
  TFormMain main{CommandLine()};
  main.show();
  QApplication::processEvents();
  QtDialogService boxes;
  struct Seen {
    bool shown = false;
    bool modal = false;
    bool mainBlocked = false;
  };
  // Answers the box once it shows: Ignore, after noting whether it blocks the main window.
  const auto answerOnceShown = [&main](Seen& seen) {
    QTimer::singleShot(0, &main, [&seen] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible()) continue;
        seen.shown = true;
        seen.modal = QGuiApplication::modalWindow() != nullptr;
        seen.mainBlocked = QApplication::activeModalWidget() != nullptr;
        box->button(QMessageBox::Ignore)->click();
        return;
      }
    });
  };
  const BoxRequest question{BoxKind::Error, "Error processing frame 2", {BoxButton::Abort, BoxButton::Ignore}, ""};
  Seen idle;
  answerOnceShown(idle);
  EXPECT_EQ(boxes.ShowBox(question), BoxButton::Ignore);
  EXPECT_TRUE(idle.shown);
  EXPECT_TRUE(idle.modal);
  Seen busy;
  {
    BusyScope work;
    answerOnceShown(busy);
    EXPECT_EQ(boxes.ShowBox(question), BoxButton::Ignore);
  }
  EXPECT_TRUE(busy.shown);
  EXPECT_FALSE(busy.modal);
  EXPECT_FALSE(busy.mainBlocked);
}

// A close while a box of the work is open waits for its answer, then asks; while the close
// question itself is open, a second close asks nothing more.
TEST_F(MainWindow, ACloseWhileABoxIsOpenIsAskedOnceItIsAnswered) {
  TFormMain main{CommandLine()};
  main.show();
  QApplication::processEvents();
  int abortRequests = 0;
  {
    BusyScope busy([&abortRequests] { ++abortRequests; });
    EXPECT_FALSE(BoxOpen());
    dialogs_.AnswerBox(BoxButton::Ignore);
    dialogs_.AnswerBox(BoxButton::Yes);
    bool openDuringQuestion = false;
    std::size_t boxesDuringQuestion = 0;
    // The box of the work: the window is closed while it is open.
    class CloseWhileOpen final : public DialogService {
    public:
      CloseWhileOpen(DialogService& next, QWidget& window, bool& open, std::size_t& boxes, test::ScriptedDialogs& seen)
          : next_(next), window_(window), open_(open), boxes_(boxes), seen_(seen), installed_(*this) {}
      BoxButton ShowBox(const BoxRequest& request) override {
        if (request.kind == BoxKind::Error) {
          open_ = BoxOpen();
          window_.close();
          boxes_ = seen_.Boxes().size();
        }
        return next_.ShowBox(request);
      }
      std::vector<std::string> OpenFiles(const FileDialogRequest& r) override { return next_.OpenFiles(r); }
      std::string SaveFile(const FileDialogRequest& r) override { return next_.SaveFile(r); }
      std::string PickFolder(const std::string& t, const std::string& s) override { return next_.PickFolder(t, s); }

    private:
      DialogService& next_;
      QWidget& window_;
      bool& open_;
      std::size_t& boxes_;
      test::ScriptedDialogs& seen_;
      ScopedDialogService installed_;
    } closing(dialogs_, main, openDuringQuestion, boxesDuringQuestion, dialogs_);
    EXPECT_EQ(AskBox(BoxKind::Error, "Error processing frame 2", {BoxButton::Abort, BoxButton::Ignore}),
              BoxButton::Ignore);
    EXPECT_TRUE(openDuringQuestion);
    EXPECT_EQ(boxesDuringQuestion, 0U);  // nothing asked while the question was open
    EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("Error processing frame 2"));
    QApplication::processEvents();  // the close, once the question is answered
    EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("Error processing frame 2",
                                                 "Corvane is still working. Do you want to abort the work and close Corvane?"));
    EXPECT_EQ(abortRequests, 1);
    EXPECT_TRUE(main.isVisible());
  }
  QApplication::processEvents();
  EXPECT_FALSE(main.isVisible());
  EXPECT_EQ(main.ExitCodeAfterStop(), 1);
}

}  // namespace
}  // namespace vvd::desktop
