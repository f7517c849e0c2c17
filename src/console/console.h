#pragma once
// What the console programs share: their command lines, the files a parameter names, their
// output and their exit codes.
//
// Command lines: a switch is "-" or "/" followed by exactly one of the program's switch words,
// in any letter case ("-r", "/R"); every other parameter is a path, so "/data/x.pcap" is a
// path and "-x" (no switch word of the program) is one too.
//
// Progress and results go to standard output, error and warning lines to standard error (or,
// for tests, to texts); the program flushes whenever a progress text changes. A program whose
// output could not be written ends with a failure. Progress with backspaces is written only
// when standard output is a terminal.
#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vvd::console {

// Exit codes: every file was handled / something failed or the arguments were wrong.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// The parameters of main() without the program name.
std::vector<std::string> Arguments(int argc, char** argv);

// True when Parameter is "-" or "/" followed by Word, letter case ignored.
bool IsSwitch(std::string_view Parameter, std::string_view Word) noexcept;

// True for a request of the usage text: "-h", "--help", "/?", "/h", "-?" (letter case ignored).
bool IsHelpRequest(std::string_view Parameter) noexcept;
bool HasHelpRequest(const std::vector<std::string>& Parameters) noexcept;

class tCommandLine {
public:
  tCommandLine(std::vector<std::string> Parameters, std::initializer_list<std::string_view> SwitchWords);

  // No parameters at all.
  bool empty() const noexcept { return parameters_.empty(); }
  // Whether the switch word was given.
  bool has(std::string_view Word) const noexcept;
  // Every parameter that is not a switch, in order.
  const std::vector<std::string>& Paths() const noexcept { return paths_; }

private:
  std::vector<std::string> parameters_;
  std::vector<std::string> switches_;  // the switch words given, lower-case
  std::vector<std::string> paths_;
};

// Output of a console program: standard output and standard error, a stream, or texts (tests).
class tConsole {
public:
  // Standard output and standard error.
  tConsole() : file_(stdout), errorFile_(stderr) {}
  // Out instead of standard output.
  explicit tConsole(std::FILE* Out) : file_(Out), errorFile_(stderr) {}
  // Both into one text, in the order written (tests).
  explicit tConsole(std::string& Capture) : capture_(&Capture), errorCapture_(&Capture) {}
  // Output and errors into texts of their own (tests).
  tConsole(std::string& Out, std::string& Errors) : capture_(&Out), errorCapture_(&Errors) {}
  tConsole(const tConsole&) = delete;
  tConsole& operator=(const tConsole&) = delete;

  void Write(std::string_view Text);
  void WriteLine(std::string_view Text = {});
  // Ends the output line when text stands on it.
  void EndLine();
  // A line on standard error; an output line begun (a progress text) is ended first.
  void WriteError(std::string_view Text);
  void Flush();
  // True once the output could not be written.
  bool Failed() const noexcept;
  // Flushes the output; when it could not be written, says so on standard error with the
  // system's reason ("Error: standard output could not be written: File too large", once) and
  // returns false. Programs end with it: a report that did not reach its file fails the run.
  bool EndOutput();
  // Whether standard output is a terminal (texts: as set, false at first).
  bool IsTerminal() const noexcept;
  void setTerminal(bool Value) noexcept { terminal_ = Value; }

private:
  void Put(std::FILE* File, std::string* Capture, std::string_view Text);

  std::FILE* file_ = nullptr;
  std::FILE* errorFile_ = nullptr;
  std::string* capture_ = nullptr;
  std::string* errorCapture_ = nullptr;
  // Marks the output failed, keeping the system's reason of the first failure.
  void Fail() noexcept;

  bool failed_ = false;
  int failureError_ = 0;
  bool failureReported_ = false;
  bool lineOpen_ = false;
  mutable int terminal_ = -1;  // -1: not asked yet
};

// The line an error that ends a program writes: its kind in plain words, ": " and its message
// ("I/O error: Error: ...", "Writer error: Error writing frame ...").
std::string ErrorLine(const std::exception& Error);

// The text between double-quote characters.
std::string Quoted(std::string_view Text);

// Text followed by the file it concerns: "<Text>. File: "<Path>"" (no second "." after a text
// that ends with one).
std::string NamingFile(std::string_view Text, std::string_view Path);

// --- paths ---

// Folder part (up to and with the last "/"; empty when none) and file part of a path.
struct tPathParts {
  std::string Folder;
  std::string File;
};
tPathParts SplitPath(std::string_view Path);

// The extension of the file part with its dot: from its last "." on; empty when it has none.
std::string ExtractFileExt(std::string_view Path);
// The path with its extension replaced (or appended when it has none).
std::string ChangeFileExt(std::string_view Path, std::string_view Extension);

// True when the path names something that exists (file, folder or anything else), also a
// dangling link.
bool PathExists(const std::string& Path);
// True when both paths name the same file (device and inode); false when either is missing.
bool SameFile(const std::string& A, const std::string& B);
// Why Path names no file the program can look at: the system's error number of looking it up
// (ENOENT for a missing file, EACCES for one in a folder that cannot be searched, ELOOP for a
// link loop); 0 when it can be looked at.
int LookUpError(const std::string& Path);

// The error line for a file named on the command line that the system cannot look up (a folder
// on its way that cannot be searched, a link loop) or open, with the system's reason (Error:
// its error number); every program says it alike:
//   Error: could not open file "d/locked/a.pcap": Permission denied
std::string CannotOpenText(std::string_view Path, int Error);

// A file named or found that was opened and read, but that no capture reader takes (its bytes
// are no capture format's, or there are none); every program says it alike, in the words the
// desktop's file list uses:
//   Error: "notes.txt" is not a capture file of a known format
std::string NotACaptureText(std::string_view Path);

// A file that was opened but whose reading then failed, with the reader's or the system's reason
// (never "could not open": the open succeeded); every program says it alike:
//   Error: could not read file "a.pcap": Input/output error
std::string CannotReadText(std::string_view Path, std::string_view Reason);

// What a wildcard walk passed over: a folder it could not read (and so everything below it),
// or a link that matches the mask and leads to no file it can reach. Error: the system's error
// number.
struct tPassedOver {
  std::string Path;  // a folder with its trailing "/"
  int Error = 0;
  bool Folder = false;
  friend bool operator==(const tPassedOver&, const tPassedOver&) = default;
};

// The error line a program writes for what its walk passed over, with the system's reason:
//   Error: could not read folder "d/locked/": Permission denied; its files were skipped
//   Error: could not follow link "d/x.pcap": Too many levels of symbolic links; skipped
std::string PassedOverText(const tPassedOver& What);

struct tMatchingFiles {
  std::vector<std::string> Files;
  // In the walk's order; a program names each and fails the run.
  std::vector<tPassedOver> PassedOver;
};

// Whether the program handles a file a walk found, by its path (as MatchingFiles gives it).
using tHandlesFile = std::function<bool(const std::string& Path)>;

// The files a wildcard names: the folder part of Pattern (the current folder when none) walked
// with its file part as mask, with subfolders when Recursive, keeping only files whose
// extension (without the dot) is in Extensions when that list (separated by ",") is not empty.
// In the walker's order: names sorted (letter case ignored), each folder's files before its
// subfolders. Paths start with the pattern's folder as given (none when it has none). Every
// folder the walk could not read (the pattern's own folder included) and every matching link
// that leads to no file is listed as passed over; a pattern folder that does not exist gives
// no file and nothing passed over (there is nothing to read). A link that leads to no file is
// judged by its name as a file of that name would be: it is passed over only where its extension
// is in Extensions and Handles (the program's own rule, which it applies to the files it gets)
// takes its path; a link the program would not have handled as a file is left out in silence.
tMatchingFiles MatchingFiles(std::string_view Pattern, bool Recursive, std::string_view Extensions = {},
                             const tHandlesFile& Handles = {});

// What a run has named as passed over, so that each folder and link is named once however many
// walks meet it (sondrel's scan and the merge after it, two wildcards of one folder) and however
// their paths spell it ("locked/", "/data/d/locked/").
class tPassedOverNames {
public:
  // True the first time the run meets What: the same folder or link by device and inode, or by
  // its path where the system cannot look it up.
  bool First(const tPassedOver& What);

private:
  std::set<std::string> named_;
};

}  // namespace vvd::console
