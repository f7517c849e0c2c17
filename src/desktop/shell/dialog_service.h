#pragma once
// Every message box and every file or folder picker of the desktop program goes through one
// service, so that tests can replace it by a scripted one that records what was shown and gives
// set answers. The program uses the Qt service (QMessageBox, QFileDialog); tests install their
// own for a scope (ScopedDialogService). Texts are UTF-8 std::string like every text of ours.
//
//   if (AskBox(BoxKind::Confirmation, "Do you really want to remove this task?",
//              {BoxButton::Yes, BoxButton::No}, "Remove Task") != BoxButton::Yes) return;
//   ShowBox(BoxKind::Warning, "Warning: could not create ...");
//   const std::string folder = BrowseForFolder(edit);   // "Select Path"; empty on cancel
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace vvd::desktop {

// The icon and standard title of a box.
enum class BoxKind { Information, Warning, Error, Confirmation };

// The buttons a box offers, in the order they are shown; the answer is one of them.
enum class BoxButton { Ok, Cancel, Yes, No, Abort, Retry, Ignore };

struct BoxRequest {
  BoxKind kind = BoxKind::Information;
  std::string text;
  std::vector<BoxButton> buttons{BoxButton::Ok};
  // Empty: the kind's standard title ("Information", "Warning", "Error", "Confirm").
  std::string title;
};

// An open or save dialog. filter is written as designed, pairs of name and patterns separated
// by "|": "CorvaneTasks (*.task)|*.task|All Files (*.*)|*.*".
struct FileDialogRequest {
  std::string title;
  std::string filter;
  // Appended to a typed name without extension ("task").
  std::string defaultExtension;
  // Folder (or file) the dialog starts in; empty: the current folder.
  std::string start;
  // Open dialogs: several files may be chosen.
  bool multiple = false;
};

class DialogService {
public:
  virtual ~DialogService() = default;
  // Shows the box modally and returns the button pressed (closing the box counts as its
  // escape button: Cancel, else No, else Abort, else the only button).
  virtual BoxButton ShowBox(const BoxRequest& request) = 0;
  // Existing files chosen to open; empty on cancel.
  virtual std::vector<std::string> OpenFiles(const FileDialogRequest& request) = 0;
  // The file chosen to save to; empty on cancel. The dialog does not ask about an existing
  // file: the caller asks its own designed question.
  virtual std::string SaveFile(const FileDialogRequest& request) = 0;
  // An existing folder; empty on cancel.
  virtual std::string PickFolder(const std::string& title, const std::string& start) = 0;
};

// The service in use: the innermost ScopedDialogService, else the Qt service.
DialogService& Dialogs();
// One service that passes every request to the service in use at that moment: what the main
// window hands to its panes, which take their service at construction (a test hands its own).
DialogService& ProgramDialogs();

// Installs service for its lifetime (tests); scopes nest.
class ScopedDialogService {
public:
  explicit ScopedDialogService(DialogService& service);
  ~ScopedDialogService();
  ScopedDialogService(const ScopedDialogService&) = delete;
  ScopedDialogService& operator=(const ScopedDialogService&) = delete;

private:
  DialogService* previous_;
};

// Shorthands over a service; those without one use Dialogs(). The text a box shows leaves out
// the routine names our error texts end with (BoxText); the log keeps them.
BoxButton AskBox(DialogService& dialogs, BoxKind kind, const std::string& text,
                 std::initializer_list<BoxButton> buttons, const std::string& title = {});
BoxButton AskBox(BoxKind kind, const std::string& text, std::initializer_list<BoxButton> buttons,
                 const std::string& title = {});
// A box with the one button OK.
void ShowBox(DialogService& dialogs, BoxKind kind, const std::string& text, const std::string& title = {});
void ShowBox(BoxKind kind, const std::string& text, const std::string& title = {});
// Whether a box shown through the shorthands above is open now (its answer not yet given): work
// that pumps events may meet a close of the window meanwhile, which waits for the answer.
bool BoxOpen();
// Runs then once no box is open: at once when none is, else when the last one is answered
// (queued to the event loop, so that the code that asked has its answer first).
void WhenNoBoxOpen(std::function<void()> then);
// What a box shows of text: WithoutRoutineNames (base/user_texts.h).
std::string BoxText(const std::string& text);
// The folder picker of the task forms, the preferences and the summary's dialogs: folders
// only, opened at start when that folder exists, else at the home folder (FolderPickerStart);
// the chosen folder's path (of any length), empty on cancel.
std::string BrowseForFolder(DialogService& dialogs, const std::string& start = {},
                            const std::string& title = "Select Path");
std::string BrowseForFolder(const std::string& start = {}, const std::string& title = "Select Path");
// Where the folder picker opens for start: start when it names an existing folder, else the
// user's home folder.
std::string FolderPickerStart(const std::string& start);

// The escape answer of a box with these buttons (see DialogService::ShowBox).
BoxButton EscapeAnswer(const std::vector<BoxButton>& buttons);
// The standard title of a kind of box.
const char* StandardBoxTitle(BoxKind kind);
// The name of a button as the scripted service and messages name it ("OK", "Yes", ...).
const char* BoxButtonName(BoxButton button);

// A designed filter ("Name (*.a,*.b)|*.a;*.b|All Files (*.*)|*.*") as the name filters of a Qt
// file dialog: "Name (*.a *.b)", "All Files (*)". A pattern ending in "*.*" also matches names
// without a dot ("*.*" becomes "*", "snort*.*" "snort*"); a parenthesised list at the end of a
// name is replaced by the patterns.
std::vector<std::string> QtNameFilters(const std::string& designedFilter);

}  // namespace vvd::desktop
