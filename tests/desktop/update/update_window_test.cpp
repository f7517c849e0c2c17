// The update check from Help "Check for &Update" and at start-up, against a server on
// 127.0.0.1: the notification window, the boxes, and "&Download".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/general_helpers.h"
#include "desktop/app/form_main.h"
#include "desktop/app/program_entry.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/shell/window_registry.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/update/update_check.h"
#include "desktop/update/update_commands.h"
#include "desktop/update/update_notification_form.h"
#include "support/local_http_server.h"
#include "support/scoped_environment.h"

namespace vvd::desktop {
namespace {

using test::Find;
using test::HttpRequestSeen;
using test::LocalHttpServer;
using testing::ElementsAre;
using testing::IsEmpty;

std::string Current() { return FileVersionText(QCoreApplication::applicationFilePath().toStdString()); }

// The running version with one of its numbers moved by delta (delta may be negative).
std::string Shifted(int part, int delta) {
  std::array<std::uint32_t, 4> parts = ReadVersionNumbers(Current()).value().parts;
  parts[static_cast<std::size_t>(part)] = static_cast<std::uint32_t>(static_cast<int>(parts[static_cast<std::size_t>(part)]) + delta);
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + " build " +
         std::to_string(parts[3]);
}

std::string Reply(const std::string& version) {
  return "<version>" + version + "</version><changelog>\r\nFaster scans\r\nFewer crashes</changelog>"
         "<builddate>24.12.2026</builddate>";
}

class UpdateWindow : public testing::Test {
protected:
  UpdateWindow() : environment_({"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    UpdateServices services;
    services.get = net::HttpGet;
    services.openUrl = [this](const std::string& url) { opened_.push_back(url); };
    services.totalTimeout = std::chrono::milliseconds(2000);
    services_.emplace(std::move(services));
  }

  void Start(LocalHttpServer::Handler handler) {
    server_.emplace(std::move(handler));
    environment_.Set("CORVANE_UPDATE_URL", server_->BaseURL());
    windows_ = CreateProgramWindows(CommandLine());
    ASSERT_NE(windows_, nullptr);
    main_ = MainWindowOf(*windows_);
    preferences_ = windows_->Find<TFormPreferences>(WindowId::FormPreferences);
    notification_ = windows_->Find<TFormUpdateNotification>(WindowId::FormUpdateNotification);
    ASSERT_NE(notification_, nullptr);
  }
  void ServeVersion(const std::string& version) {
    Start([version](const HttpRequestSeen&) { return LocalHttpServer::Ok(Reply(version)); });
  }
  // Runs action on the notification window once it is shown modally.
  void WhenNotificationShown(std::function<void(QWidget&)> action) {
    QTimer::singleShot(0, [this, action = std::move(action)] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_EQ(modal, notification_);
      shown_ = true;
      action(*modal);
    });
  }
  void MenuClick() { Find<QAction>(main_, "MenuCheckForUpdate")->trigger(); }
  void StartupCheck() { MenuCheckForUpdateClick(false); }

  void TearDown() override { windows_.reset(); }

  test::ScopedHome home_;
  test::ScopedEnvironment environment_;
  test::ScriptedDialogs dialogs_;
  std::optional<ScopedUpdateServices> services_;
  std::optional<LocalHttpServer> server_;
  std::unique_ptr<ProgramWindows> windows_;
  TFormMain* main_ = nullptr;
  TFormPreferences* preferences_ = nullptr;
  TFormUpdateNotification* notification_ = nullptr;
  std::vector<std::string> opened_;
  bool shown_ = false;
};

TEST_F(UpdateWindow, ANewerVersionFromTheMenuShowsTheWindowAndDownloadOpensTheZip) {
  // 1.10 against 1.9: compared as numbers, not as text.
  const std::string newer = Shifted(1, 9);
  ServeVersion(newer);
  WhenNotificationShown([&](QWidget& window) {
    EXPECT_EQ(window.windowTitle(), "Update Notification");
    EXPECT_EQ(Find<QLabel>(&window, "LabelValueNewVersion")->text().toStdString(), newer + " (2026-12-24)");
    EXPECT_EQ(Find<QLabel>(&window, "LabelValueCurrentVersion")->text().toStdString(), Current());
    EXPECT_EQ(Find<QPlainTextEdit>(&window, "MemoChangeLog")->toPlainText(), "Faster scans\nFewer crashes");
    EXPECT_TRUE(Find<QPushButton>(&window, "ButtonDownload")->isDefault());
    Find<QPushButton>(&window, "ButtonDownload")->click();
  });
  MenuClick();
  EXPECT_TRUE(shown_);
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
  EXPECT_THAT(opened_, ElementsAre(server_->BaseURL() + "/download/corvane.zip"));
  EXPECT_THAT(server_->RequestLines(), ElementsAre("GET /download/version.xml?startup=0 HTTP/1.1"));
}

TEST_F(UpdateWindow, IgnoreOpensNothing) {
  ServeVersion(Shifted(3, 1));
  WhenNotificationShown([](QWidget& window) { Find<QPushButton>(&window, "ButtonIgnore")->click(); });
  StartupCheck();
  EXPECT_TRUE(shown_);
  EXPECT_THAT(opened_, IsEmpty());
  EXPECT_THAT(server_->RequestLines(), ElementsAre("GET /download/version.xml?startup=1 HTTP/1.1"));
}

TEST_F(UpdateWindow, EqualAndOlderVersionsAreSaidFromTheMenuOnly) {
  std::string version = Current();
  Start([&version](const HttpRequestSeen&) { return LocalHttpServer::Ok(Reply(version)); });
  MenuClick();
  StartupCheck();
  version = Shifted(2, -1);
  if (ReadVersionNumbers(Current())->parts[2] == 0) version = Shifted(1, -1);
  if (ReadVersionNumbers(Current())->parts[1] == 0 && ReadVersionNumbers(Current())->parts[2] == 0) version = Shifted(0, -1);
  MenuClick();
  StartupCheck();
  EXPECT_FALSE(shown_);
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre(std::string(kLatestVersionText), std::string(kSpecialVersionText)));
  EXPECT_EQ(server_->RequestLines().size(), 4U);
}

TEST_F(UpdateWindow, ABadRecordIsSaidAlsoAtStartup) {
  Start([](const HttpRequestSeen&) { return LocalHttpServer::Ok(Reply("1.0.0 build 10000000")); });
  StartupCheck();
  MenuClick();
  const std::string text(VersionStatusText(vsFormatError));
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre(text, text));
}

TEST_F(UpdateWindow, NoConnectionAtStartupIsSaidUnlessTheEnabledBoxIsChecked) {
  Start([](const HttpRequestSeen&) { return LocalHttpServer::Status(404, "Not Found"); });
  const std::string text(VersionStatusText(vsConnectionFail));
  auto* automatic = Find<QCheckBox>(preferences_, "CheckBoxAutomaticCheckForUpdate");
  auto* doNotWarn = Find<QCheckBox>(preferences_, "CheckBoxDoNotWarnIfNoConnection");

  StartupCheck();  // the box is unchecked
  automatic->setChecked(true);
  doNotWarn->setChecked(true);
  ASSERT_TRUE(doNotWarn->isEnabled());
  StartupCheck();  // checked and enabled: quiet
  MenuClick();     // the menu always says it
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre(text, text));
}

}  // namespace
}  // namespace vvd::desktop
