/*
 * Gives command-line programs their parameter sorting, output, error wording and wildcard
 * expansion. Parameters are split once into switches and paths. Output goes to a stream or a
 * capture text through one routine, and the first write error is remembered until the program ends
 * its output and learns whether the run's report got through. Path helpers work on the text alone
 * or ask the system through stat and lstat. Wildcards are handed to a directory walker whose
 * callbacks collect what it could not reach.
 */
#include "console/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "base/directory_walker.h"
#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/user_texts.h"

namespace vvd::console {

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> result;
  for (int i = 1; i < argc; ++i) result.emplace_back(argv[i]);
  return result;
}

bool IsSwitch(std::string_view Parameter, std::string_view Word) noexcept {
  // Equal sizes mean Parameter has at least one character, so front() is defined. An empty Word is
  // refused, or a lone "-" would count as a switch.
  if (Parameter.size() != Word.size() + 1 || Word.empty()) return false;
  if (Parameter.front() != '-' && Parameter.front() != '/') return false;
  for (std::size_t i = 0; i < Word.size(); ++i) {
    char a = Parameter[i + 1];
    char b = Word[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

tCommandLine::tCommandLine(std::vector<std::string> Parameters, std::initializer_list<std::string_view> SwitchWords)
    : parameters_(std::move(Parameters)) {
  for (const auto& parameter : parameters_) {
    bool isSwitch = false;
    for (const auto word : SwitchWords) {
      if (IsSwitch(parameter, word)) {
        // Stores the program's word without its "-" or "/", which is the form has() compares with.
        switches_.push_back(LowerCaseAscii(word));
        isSwitch = true;
        break;
      }
    }
    if (!isSwitch) paths_.push_back(parameter);
  }
}

bool tCommandLine::has(std::string_view Word) const noexcept {
  const std::string lower = LowerCaseAscii(Word);
  for (const auto& word : switches_)
    if (word == lower) return true;
  return false;
}

bool IsHelpRequest(std::string_view Parameter) noexcept {
  if (Parameter == "/?" || Parameter == "-?") return true;
  if (IsSwitch(Parameter, "h")) return true;
  // Dropping one dash from "--help" leaves "-help" for IsSwitch. With a single dash, "-help" has
  // five characters and is no help request.
  if (Parameter.size() != 6 || Parameter[0] != '-' || Parameter[1] != '-') return false;
  return IsSwitch(Parameter.substr(1), "help");
}

bool HasHelpRequest(const std::vector<std::string>& Parameters) noexcept {
  for (const auto& parameter : Parameters)
    if (IsHelpRequest(parameter)) return true;
  return false;
}

// A capture text takes precedence over the stream; with neither, the text is dropped. Streams may
// buffer, so a full disk can show up only at a later write or flush.
void tConsole::Put(std::FILE* File, std::string* Capture, std::string_view Text) {
  if (Capture != nullptr) {
    Capture->append(Text);
    return;
  }
  if (Text.empty() || File == nullptr) return;
  if (std::fwrite(Text.data(), 1, Text.size(), File) != Text.size()) Fail();
}

void tConsole::Fail() noexcept {
  // Reads errno, so it has to be called straight after the failing call. Later failures don't
  // replace the first reason.
  if (!failed_) failureError_ = errno;
  failed_ = true;
}

void tConsole::Write(std::string_view Text) {
  // Empty text must not reach back(), and it leaves the state of the line as it was.
  if (Text.empty()) return;
  Put(file_, capture_, Text);
  lineOpen_ = Text.back() != '\n';
}

void tConsole::WriteLine(std::string_view Text) {
  Write(Text);
  Write("\n");
}

void tConsole::EndLine() {
  if (lineOpen_) Write("\n");
}

void tConsole::WriteError(std::string_view Text) {
  // The open line is ended and flushed first, so that a progress text such as " 42%" appears
  // before the error when both streams share a terminal.
  EndLine();
  Flush();
  Put(errorFile_, errorCapture_, WithoutRoutineNames(Text));
  Put(errorFile_, errorCapture_, "\n");
  if (errorFile_ != nullptr) std::fflush(errorFile_);
}

void tConsole::Flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) Fail();
}

// Also asks the stream itself, whose error flag may be set without Fail() having been called.
bool tConsole::Failed() const noexcept { return failed_ || (file_ != nullptr && std::ferror(file_) != 0); }

bool tConsole::EndOutput() {
  // Buffered text may fail only here, so the flush comes before the verdict.
  Flush();
  if (!Failed()) return true;
  if (!failureReported_) {
    failureReported_ = true;
    // With no reason recorded, a general input/output error is named instead of strerror's text
    // for 0.
    const int error = failureError_ != 0 ? failureError_ : EIO;
    WriteError(std::string("Error: standard output could not be written: ") + std::strerror(error));
  }
  return false;
}

bool tConsole::IsTerminal() const noexcept {
  // Asked once: progress asks for every frame.
  if (terminal_ < 0) terminal_ = file_ != nullptr && ::isatty(::fileno(file_)) == 1 ? 1 : 0;
  return terminal_ != 0;
}

std::string ErrorLine(const std::exception& Error) {
  const std::string_view what = Error.what();
  // A message that says "Error" itself needs no second "Error: " in front.
  const bool saysError = what.starts_with("Error");
  // The kind is left out only when it is plain "Error" and the message already starts that way.
  // "I/O error" with "Error reading" keeps both: "I/O error: Error reading".
  if (const auto* own = dynamic_cast<const vvd::Error*>(&Error)) {
    const std::string_view kind = own->kindName();
    if (kind == "Error" && saysError) return std::string(what);
    return std::string(kind) + ": " + std::string(what);
  }
  if (dynamic_cast<const std::bad_alloc*>(&Error) != nullptr) return "Out of memory: " + std::string(what);
  if (saysError) return std::string(what);
  return "Error: " + std::string(what);
}

std::string Quoted(std::string_view Text) {
  std::string result;
  result.reserve(Text.size() + 2);
  result.push_back('"');
  result.append(Text);
  result.push_back('"');
  return result;
}

std::string NamingFile(std::string_view Text, std::string_view Path) {
  std::string result(Text);
  if (!result.ends_with('.')) result.push_back('.');
  result.append(" File: ");
  result.append(Quoted(Path));
  return result;
}

// Folder and File joined give Path again: "/data/x.pcap" splits into "/data/" and "x.pcap", while
// "data/" has an empty File.
tPathParts SplitPath(std::string_view Path) {
  const std::size_t slash = Path.rfind('/');
  if (slash == std::string_view::npos) return {std::string(), std::string(Path)};
  return {std::string(Path.substr(0, slash + 1)), std::string(Path.substr(slash + 1))};
}

std::string ExtractFileExt(std::string_view Path) {
  const std::size_t slash = Path.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = Path.rfind('.');
  // A dot before the last slash belongs to a folder: "a.d/file" has no extension. A name such as
  // ".profile" is all extension.
  if (dot == std::string_view::npos || dot < start) return {};
  return std::string(Path.substr(dot));
}

std::string ChangeFileExt(std::string_view Path, std::string_view Extension) {
  const std::string current = ExtractFileExt(Path);
  // The extension is always the tail of Path, so cutting by its length is enough. Extension brings
  // its own dot.
  std::string result(Path.substr(0, Path.size() - current.size()));
  result.append(Extension);
  return result;
}

bool PathExists(const std::string& Path) {
  struct stat info {};
  // lstat looks at the link itself, so a dangling link exists here while LookUpError, which
  // follows links, gives ENOENT for it.
  return !Path.empty() && ::lstat(Path.c_str(), &info) == 0;
}

bool SameFile(const std::string& A, const std::string& B) {
  struct stat a {};
  struct stat b {};
  if (::stat(A.c_str(), &a) != 0 || ::stat(B.c_str(), &b) != 0) return false;
  // Inode numbers are unique only within one device, so both have to match.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int LookUpError(const std::string& Path) {
  struct stat info {};
  if (Path.empty()) return ENOENT;
  return ::stat(Path.c_str(), &info) == 0 ? 0 : errno;
}

std::string CannotOpenText(std::string_view Path, int Error) {
  return "Error: could not open file " + Quoted(Path) + ": " + std::strerror(Error);
}

std::string NotACaptureText(std::string_view Path) {
  return "Error: " + Quoted(Path) + " is not a capture file of a known format";
}

std::string CannotReadText(std::string_view Path, std::string_view Reason) {
  return "Error: could not read file " + Quoted(Path) + ": " + std::string(Reason.empty() ? "reading failed" : Reason);
}

std::string PassedOverText(const tPassedOver& What) {
  const std::string reason = std::strerror(What.Error);
  if (What.Folder) return "Error: could not read folder " + Quoted(What.Path) + ": " + reason + "; its files were skipped";
  return "Error: could not follow link " + Quoted(What.Path) + ": " + reason + "; skipped";
}

bool tPassedOverNames::First(const tPassedOver& What) {
  // The link itself, not where it leads (it leads nowhere); a folder by itself.
  struct stat info {};
  // The "path:" prefix keeps names that can't be looked up apart from the "device:inode" keys.
  const std::string key = ::lstat(What.Path.c_str(), &info) == 0
                              ? std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)
                              : "path:" + What.Path;
  return named_.insert(key).second;
}

tMatchingFiles MatchingFiles(std::string_view Pattern, bool Recursive, std::string_view Extensions,
                             const tHandlesFile& Handles) {
  const tPathParts parts = SplitPath(Pattern);
  // A pattern without folder walks the current one and names its files as the user would:
  // without a folder.
  const std::string base = parts.Folder.empty() ? "./" : parts.Folder;
  const auto asGiven = [&parts](std::string path) {
    if (parts.Folder.empty() && path.starts_with("./")) path.erase(0, 2);
    return path;
  };
  tMatchingFiles result;
  tDirParser walker;
  walker.setBaseDirectory(base);
  walker.setFileMask(parts.File);
  walker.setIncludeSubDirs(Recursive);
  if (!Extensions.empty()) walker.BulkSetValidExtensions(Extensions, ",", false);
  walker.setOnUnreadableDirectory([&](tDirParser&, const std::string& path, int error) {
    // The pattern's folder missing is no folder passed over: there is nothing to match.
    if (path == base && (error == ENOENT || error == ENOTDIR)) return;
    // The current folder is named as the user knows it.
    result.PassedOver.push_back({path == "./" && parts.Folder.empty() ? path : asGiven(path), error, true});
  });
  walker.setOnUnreachableLink([&](tDirParser&, const std::string& path, int error) {
    std::string link = asGiven(path);
    // Handles gets the path in the form the caller will see; without a rule, every link reported
    // here is listed.
    if (!Handles || Handles(link)) result.PassedOver.push_back({std::move(link), error, false});
  });
  // Runs after all settings and callbacks are in place; the callbacks refer to locals of this
  // function, so the walker must not outlive it.
  walker.execute();
  result.Files = walker.FileList();
  for (auto& file : result.Files) file = asGiven(std::move(file));
  return result;
}

}  // namespace vvd::console
