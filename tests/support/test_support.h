#pragma once
// Helpers shared by the tests: temporary folders, time zones and the capture corpus.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vvd::test {

// A fresh folder below the temporary folder, removed with everything in it at scope end.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes bytes to a file below the folder and returns its path.
  std::filesystem::path writeFile(std::string_view name, std::string_view bytes) const;

private:
  std::filesystem::path path_;
};

// Sets TZ for the scope (and calls tzset); restores the previous zone at scope end.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
  std::optional<std::string> previous_;
};

// Limits the size of files this process may write, for the scope (it works for root, whom
// permissions do not stop): a write beyond the limit fails with EFBIG (SIGXFSZ is ignored
// meanwhile). Restores the previous limit and signal handler at scope end. For code run in the
// test's own process; a program is run under a limit as its users meet one, through
// ChildProcess's FileSizeLimit (support/child_process.h).
class ScopedFileSizeLimit {
public:
  explicit ScopedFileSizeLimit(std::uint64_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
  std::uint64_t previousLimit_ = 0;
  void (*previousHandler_)(int) = nullptr;
};

// For the scope, puts the file Replacement under the name Input (a rename, as a capture tool
// that rotates its files does) right after the first open of Input for reading by the
// programs' readers (platform::OpenForReading): whatever a program does after that open meets
// the other file under the name. Opens() counts the opens of Input for reading.
class ReplacedAfterFirstOpen {
public:
  ReplacedAfterFirstOpen(std::filesystem::path Input, std::filesystem::path Replacement);
  ~ReplacedAfterFirstOpen();
  ReplacedAfterFirstOpen(const ReplacedAfterFirstOpen&) = delete;
  ReplacedAfterFirstOpen& operator=(const ReplacedAfterFirstOpen&) = delete;

  int Opens() const;
  bool Replaced() const { return Opens() > 0; }

private:
  struct State;
  std::shared_ptr<State> state_;
};

// The root of the capture corpus: $CORPUS_DIR when set, else the tree's ../shared/corpus.
std::filesystem::path CorpusRoot();

// Every regular file below root/group whose name ends with one of the extensions (lower-case,
// with the dot; empty = all), sorted. Left for the tests that still choose by folder; a corpus
// test chooses its captures by what they hold (CorpusCaptures).
std::vector<std::filesystem::path> CorpusFiles(std::string_view group,
                                               const std::vector<std::string>& extensions = {});

// Every capture of the corpus: every regular file in a folder below CorpusRoot() but its expected/
// folder, sorted; those for which wanted (when given) answers true. Choose by what a file holds
// (its bytes, CorpusChains, ReaderFailed), never by its folder or name: the corpus tests run on
// any captures.
std::vector<std::filesystem::path> CorpusCaptures(const std::function<bool(const std::filesystem::path&)>& wanted = {});

// What the independent reader saw of a capture of the corpus: expected/<path>.<kind>, kind
// "frames", "protos" or "err" (see the corpus's INDEX.md).
std::filesystem::path CorpusExpected(const std::filesystem::path& capture, std::string_view kind);

// The protocol chains the independent reader decoded in a capture, one a frame
// (expected/<path>.protos); empty where it left none.
std::vector<std::string> CorpusChains(const std::filesystem::path& capture);

// Whether the independent reader decoded the frames of a capture: expected/<path>.protos holds at
// least one chain (it holds none for a file it could not read, nor for a Sniffer CAP variant of a
// capture, whose chains are those of its twins).
bool ReaderDecoded(const std::filesystem::path& capture);

// Whether the independent reader ended its reading of a capture with an error (expected/<path>.err
// whose first line "rc N" gives an exit code other than 0): a file cut short, damaged or of a
// kind it does not read. Its warnings about the traffic leave a .err with "rc 0".
bool ReaderFailed(const std::filesystem::path& capture);

// Whether the independent reader read a capture to its end and decoded its frames: ReaderDecoded
// and not ReaderFailed. The intact captures for tests that compare every frame.
bool DecodedIntact(const std::filesystem::path& capture);

// Whether the independent reader said nothing of a capture (no expected/<path>.err).
bool ReaderSilent(const std::filesystem::path& capture);

// The intact captures of the corpus of at most maxBytes, that hold at least one frame, whose
// every frame the independent reader decoded with a protocol chain that wanted accepts
// ("eth:ethertype:ip:icmp", expected/<path>.protos) and of which it said nothing (ReaderSilent):
// smallest first, files of one size in path order. For tests that need real captures of some
// kind, chosen by what they hold, never by their names.
std::vector<std::filesystem::path> CorpusCapturesOf(const std::function<bool(std::string_view chain)>& wanted,
                                                    std::uintmax_t maxBytes);

// Whole file contents; throws std::runtime_error when the file cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

// Bytes from a hex text ("0a 1B ff"); blanks and line breaks are ignored.
std::string HexToBytes(std::string_view hex);

}  // namespace vvd::test
