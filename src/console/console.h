#pragma once
// What the console programs share: their command lines, the files a parameter names, their
// output and their exit codes.
//
// Command lines: a switch is "-" or "/" followed by exactly one of the program's switch words,
// in any letter case ("-r", "/R"); every other parameter is a path, so "/data/x.pcap" is a
// path and "-x" (no switch word of the program) is one too.
//
// Output goes to standard output (or, for tests, to a text); the program flushes it whenever
// a progress text changes. A program whose output could not be written ends with a failure.
#include <cstdio>
#include <exception>
#include <initializer_list>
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

// Output of a console program: standard output, a stream, or a text (tests).
class tConsole {
public:
  // Standard output.
  tConsole() : file_(stdout) {}
  explicit tConsole(std::FILE* File) : file_(File) {}
  explicit tConsole(std::string& Capture) : capture_(&Capture) {}
  tConsole(const tConsole&) = delete;
  tConsole& operator=(const tConsole&) = delete;

  void Write(std::string_view Text);
  void WriteLine(std::string_view Text = {});
  void Flush();
  // True once the output could not be written.
  bool Failed() const noexcept;

private:
  std::FILE* file_ = nullptr;
  std::string* capture_ = nullptr;
  bool failed_ = false;
};

// The line an error that ends a program writes: its kind in plain words, ": " and its message
// ("I/O error: Error: ...", "Writer error: Error writing frame ...").
std::string ErrorLine(const std::exception& Error);

// The text between double-quote characters.
std::string Quoted(std::string_view Text);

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

// The files a wildcard names: the folder part of Pattern (the current folder when none) walked
// with its file part as mask, with subfolders when Recursive, keeping only files whose
// extension (without the dot) is in Extensions when that list (separated by ",") is not empty.
// In the walker's order: names sorted (letter case ignored), each folder's files before its
// subfolders.
std::vector<std::string> MatchingFiles(std::string_view Pattern, bool Recursive, std::string_view Extensions = {});

}  // namespace vvd::console
