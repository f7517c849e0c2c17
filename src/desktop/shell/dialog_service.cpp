/*
 * Routes message boxes and file or folder pickers to whichever DialogService is in use, and holds
 * the text and filter rules they share. A single static pointer names the installed service;
 * Dialogs() reads it on every call and falls back to the Qt service when it is null. AskBox and
 * ShowBox shorten the text, then count the box as open until the service returns. That count
 * drives BoxOpen and WhenNoBoxOpen, whose waiters are released by the last OpenBox to be
 * destroyed. The counter, the waiter list and the pointer are plain statics without locks, so all
 * of this belongs to one thread.
 */
#include "desktop/shell/dialog_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <vector>

#include "base/general_helpers.h"
#include "base/log.h"
#include "base/user_texts.h"
#include "desktop/shell/qt_dialog_service.h"

namespace vvd::desktop {
namespace {

DialogService*& InstalledService() {
  static DialogService* installed = nullptr;
  return installed;
}

bool Offers(const std::vector<BoxButton>& buttons, BoxButton button) {
  return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

// Keeps empty parts, so the result has at least one element: "a||b" gives "a", "" and "b", and an
// empty text gives one empty part. QtNameFilters relies on this to keep names and patterns paired
// by position.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

int& OpenBoxes() {
  static int open = 0;
  return open;
}

std::vector<std::function<void()>>& NoBoxWaiters() {
  static std::vector<std::function<void()>> waiters;
  return waiters;
}

// Counts a box as open while its answer is awaited; the waiters run once the last is answered.
class OpenBox {
public:
  OpenBox() { ++OpenBoxes(); }
  ~OpenBox() {
    // The count drops first, so with two nested boxes the inner answer takes it from 2 to 1 and
    // returns here; only the step to 0 releases the waiters.
    if (--OpenBoxes() > 0 || NoBoxWaiters().empty()) return;
    // The list is taken over and emptied before anything is queued, so each waiter is queued once
    // and a later WhenNoBoxOpen starts with a fresh list. The clear() is needed because a
    // moved-from vector has no guaranteed content.
    auto waiters = std::move(NoBoxWaiters());
    NoBoxWaiters().clear();
    // A zero timer runs the waiter from the event loop, not inside this destructor, where the
    // caller of AskBox does not have its answer yet.
    for (auto& waiter : waiters) QTimer::singleShot(0, QCoreApplication::instance(), std::move(waiter));
  }
  OpenBox(const OpenBox&) = delete;
  OpenBox& operator=(const OpenBox&) = delete;
};

}  // namespace

bool BoxOpen() { return OpenBoxes() > 0; }

void WhenNoBoxOpen(std::function<void()> then) {
  if (!BoxOpen()) {
    then();
    return;
  }
  NoBoxWaiters().push_back(std::move(then));
}

DialogService& Dialogs() {
  // Looked up anew on each call, so a change of the installed service takes effect at once. The Qt
  // service is constructed only by the first call that finds none installed.
  if (DialogService* installed = InstalledService()) return *installed;
  static QtDialogService qtService;
  return qtService;
}

namespace {

// Every request to the service in use when it is made.
class ServiceInUse final : public DialogService {
public:
  // Dialogs() is asked per request, not once at construction, so a holder of this object follows
  // later installations. This object must not be installed itself: Dialogs() would return it and
  // the call would recurse without end.
  BoxButton ShowBox(const BoxRequest& request) override { return Dialogs().ShowBox(request); }
  std::vector<std::string> OpenFiles(const FileDialogRequest& request) override { return Dialogs().OpenFiles(request); }
  std::string SaveFile(const FileDialogRequest& request) override { return Dialogs().SaveFile(request); }
  std::string PickFolder(const std::string& title, const std::string& start) override {
    return Dialogs().PickFolder(title, start);
  }
};

}  // namespace

DialogService& ProgramDialogs() {
  static ServiceInUse service;
  return service;
}

// previous_ is read before the body overwrites the pointer, which is what lets scopes nest; they
// must end in reverse order of creation. Only the address is kept, so service has to outlive the
// scope.
ScopedDialogService::ScopedDialogService(DialogService& service) : previous_(InstalledService()) {
  InstalledService() = &service;
}

ScopedDialogService::~ScopedDialogService() { InstalledService() = previous_; }

std::string BoxText(const std::string& text) {
  std::string shown = WithoutRoutineNames(text);
  // The log keeps the text whole.
  if (shown != text) log::Verbose("Box: " + text);
  return shown;
}

BoxButton AskBox(DialogService& dialogs, BoxKind kind, const std::string& text,
                 std::initializer_list<BoxButton> buttons, const std::string& title) {
  // Lives until ShowBox has returned or thrown, so the count is corrected on both ways out.
  const OpenBox open;
  return dialogs.ShowBox(BoxRequest{kind, BoxText(text), std::vector<BoxButton>(buttons), title});
}

void ShowBox(DialogService& dialogs, BoxKind kind, const std::string& text, const std::string& title) {
  const OpenBox open;
  dialogs.ShowBox(BoxRequest{kind, BoxText(text), {BoxButton::Ok}, title});
}

// Calls the service without an OpenBox, so BoxOpen() does not report a picker.
std::string BrowseForFolder(DialogService& dialogs, const std::string& start, const std::string& title) {
  return dialogs.PickFolder(title, FolderPickerStart(start));
}

BoxButton AskBox(BoxKind kind, const std::string& text, std::initializer_list<BoxButton> buttons,
                 const std::string& title) {
  return AskBox(Dialogs(), kind, text, buttons, title);
}

void ShowBox(BoxKind kind, const std::string& text, const std::string& title) { ShowBox(Dialogs(), kind, text, title); }

std::string BrowseForFolder(const std::string& start, const std::string& title) {
  return BrowseForFolder(Dialogs(), start, title);
}

std::string FolderPickerStart(const std::string& start) {
  // A path that names a file, or nothing at all, fails isDir() and leads to the home folder just
  // as an empty one does.
  if (!start.empty() && QFileInfo(QString::fromStdString(start)).isDir()) return start;
  return QDir::homePath().toStdString();
}

// Preference goes by the list below, not by the order of the buttons: {Yes, No} gives No, {Retry,
// Abort} gives Abort. Without any of the three the first button is taken, and an empty list gives
// Ok.
BoxButton EscapeAnswer(const std::vector<BoxButton>& buttons) {
  for (const BoxButton escape : {BoxButton::Cancel, BoxButton::No, BoxButton::Abort}) {
    if (Offers(buttons, escape)) return escape;
  }
  return buttons.empty() ? BoxButton::Ok : buttons.front();
}

const char* StandardBoxTitle(BoxKind kind) {
  switch (kind) {
    case BoxKind::Information: return "Information";
    case BoxKind::Warning: return "Warning";
    case BoxKind::Error: return "Error";
    case BoxKind::Confirmation: return "Confirm";
  }
  return "";
}

const char* BoxButtonName(BoxButton button) {
  switch (button) {
    case BoxButton::Ok: return "OK";
    case BoxButton::Cancel: return "Cancel";
    case BoxButton::Yes: return "Yes";
    case BoxButton::No: return "No";
    case BoxButton::Abort: return "Abort";
    case BoxButton::Retry: return "Retry";
    case BoxButton::Ignore: return "Ignore";
  }
  return "";
}

std::vector<std::string> QtNameFilters(const std::string& designedFilter) {
  std::vector<std::string> filters;
  const std::vector<std::string> parts = Split(designedFilter, '|');
  // Steps over pairs of name and patterns. The bound drops a last name without patterns: "A|*.a|B"
  // has three parts, so i = 2 fails the test and only A remains. An empty filter has one part and
  // yields no filters.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string name(TrimText(parts[i]));
    // "Trace Files (*.pcapng,*.pcap)": Qt reads the patterns from the last parentheses, and
    // commas are no separators there, so the designed list gives way to the real one.
    if (!name.empty() && name.back() == ')') {
      // Searching from the end removes only the last list: "Logs (old) (*.log)" keeps "Logs
      // (old)".
      const auto open = name.rfind('(');
      if (open != std::string::npos) name = std::string(TrimText(name.substr(0, open)));
    }
    std::string patterns;
    for (const std::string& pattern : Split(parts[i + 1], ';')) {
      const std::string_view trimmed = TrimText(pattern);
      if (trimmed.empty()) continue;
      // Placed after the skip of empty patterns, so "*.a;;*.b" becomes "*.a *.b" with a single
      // space.
      if (!patterns.empty()) patterns += ' ';
      // Windows lets "*.*" match a name without a dot too; here it demands one. "snort*" is
      // what "snort*.*" means there.
      if (trimmed.size() >= 3 && trimmed.ends_with("*.*"))
        patterns += trimmed.substr(0, trimmed.size() - 2);
      else
        patterns += trimmed;
    }
    filters.push_back(name + " (" + patterns + ")");
  }
  return filters;
}

}  // namespace vvd::desktop
