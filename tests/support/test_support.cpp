/*
 * Gives tests scoped changes to the process and the file system, undone in destructors, and
 * lookups in a corpus of captures. The lookups build on CorpusRoot(), which reads the environment
 * at each call, and on CorpusExpected(), which maps a capture to the path of a reader's result.
 * CorpusCapturesOf() combines them: it walks the captures, drops those too large or with an err
 * file, and tests the chains of the rest. The size limit, signal handler and TZ belong to the
 * whole process, so nested scopes must end in reverse order of their start.
 */
#include "support/test_support.h"

#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "platform/read_only_file.h"

namespace vvd::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer, and path_ is
  // taken from it afterwards.
  std::string pattern = (fs::temp_directory_path() / "vvdtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Undo read-only bits a test may have set so that removal works.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

fs::path TempDir::writeFile(std::string_view name, std::string_view bytes) const {
  const fs::path file = path_ / name;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

// Shared with the hook, which holds its own reference, so a hook call still running when the scope
// ends finds the state alive.
struct ReplacedAfterFirstOpen::State {
  fs::path input;
  fs::path replacement;
  std::atomic<int> opens{0};
};

namespace {

// The path as the tests compare it: absolute and without "." or "..".
fs::path Normal(const fs::path& path) {
  // Works on the text alone: symbolic links are not resolved, so an open through a link to the
  // input is not counted.
  std::error_code ignored;
  return fs::absolute(path, ignored).lexically_normal();
}

}  // namespace

ReplacedAfterFirstOpen::ReplacedAfterFirstOpen(fs::path Input, fs::path Replacement)
    : state_(std::make_shared<State>()) {
  state_->input = Normal(Input);
  state_->replacement = std::move(Replacement);
  platform::SetOpenedForReadingHook([state = state_](const std::string& path) {
    if (Normal(path) != state->input) return;
    // fetch_add returns the count before this open, so exactly one open sees 0 and renames, even
    // when several threads open the input at once.
    if (state->opens.fetch_add(1) == 0) fs::rename(state->replacement, state->input);
  });
}

ReplacedAfterFirstOpen::~ReplacedAfterFirstOpen() { platform::SetOpenedForReadingHook({}); }

int ReplacedAfterFirstOpen::Opens() const { return state_->opens.load(); }

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  previousLimit_ = limit.rlim_cur;
  // Ignored before the limit drops, because the default action of SIGXFSZ ends the process; the
  // destructor raises the limit before it restores the handler for the same reason.
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  // The hard limit stays as it is, so a process without privileges may raise the soft one again.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(previousLimit_);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousHandler_);
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  // Copied before setenv replaces it; an empty previous_ tells the destructor to remove TZ rather
  // than set it to an empty text.
  if (const char* old = std::getenv("TZ")) previous_ = old;
  setenv("TZ", zone, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (previous_)
    setenv("TZ", previous_->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

fs::path CorpusRoot() {
  // A variable set to an empty text counts as unset and falls through to the next choice.
  if (const char* root = std::getenv("CORPUS_DIR"); root && *root) return root;
  if (const char* root = std::getenv("CORPUS_DIR_DEFAULT"); root && *root) return root;
  return "../shared/corpus";
}

std::vector<fs::path> CorpusFiles(std::string_view group, const std::vector<std::string>& extensions) {
  std::vector<fs::path> files;
  const fs::path base = CorpusRoot() / group;
  std::error_code error;
  if (!fs::is_directory(base, error)) return files;
  for (auto it = fs::recursive_directory_iterator(base, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (error || !it->is_regular_file(error)) continue;
    std::string name = it->path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool wanted = extensions.empty() || std::any_of(extensions.begin(), extensions.end(), [&](const std::string& ext) {
                          return name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
                        });
    if (wanted) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> CorpusCaptures(const std::function<bool(const fs::path&)>& wanted) {
  std::vector<fs::path> files;
  const fs::path root = CorpusRoot();
  std::error_code error;
  if (!fs::is_directory(root, error)) return files;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (error) break;
    // This top folder holds the reader's results, which would otherwise be taken for captures; the
    // iterator is told not to descend into it.
    if (it.depth() == 0 && it->path().filename() == "expected") {
      it.disable_recursion_pending();
      continue;
    }
    // Files beside the folders (the corpus's own notes and scripts) are no captures.
    if (it.depth() == 0 || !it->is_regular_file(error)) continue;
    if (!wanted || wanted(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

fs::path CorpusExpected(const fs::path& capture, std::string_view kind) {
  const fs::path root = CorpusRoot();
  // With kind "err", root/protocols/a.pcap becomes root/expected/protocols/a.pcap.err: the capture
  // keeps its own extension.
  return root / "expected" / (capture.lexically_relative(root).string() + "." + std::string(kind));
}

std::vector<std::string> CorpusChains(const fs::path& capture) {
  std::vector<std::string> chains;
  std::ifstream in(CorpusExpected(capture, "protos"));
  for (std::string line; std::getline(in, line);) chains.push_back(line);
  return chains;
}

bool ReaderDecoded(const fs::path& capture) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(CorpusExpected(capture, "protos"), error);
  // On failure file_size returns the largest uintmax_t, so the size alone would make a missing
  // result look decoded.
  return !error && size > 0;
}

bool ReaderFailed(const fs::path& capture) {
  std::ifstream in(CorpusExpected(capture, "err"));
  std::string first;
  // A missing or empty err file is no failure; a first line "rc 2" is one.
  if (!std::getline(in, first)) return false;
  return first != "rc 0";
}

bool DecodedIntact(const fs::path& capture) { return ReaderDecoded(capture) && !ReaderFailed(capture); }

bool ReaderSilent(const fs::path& capture) {
  std::error_code error;
  // Stricter than not ReaderFailed(): an err file that starts with "rc 0" also makes the reader
  // not silent.
  return !fs::exists(CorpusExpected(capture, "err"), error);
}

std::vector<fs::path> CorpusCapturesOf(const std::function<bool(std::string_view chain)>& wanted, std::uintmax_t maxBytes) {
  std::vector<std::pair<std::uintmax_t, fs::path>> found;
  for (const fs::path& path : CorpusCaptures()) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > maxBytes || !ReaderSilent(path)) continue;
    const std::vector<std::string> chains = CorpusChains(path);
    // all_of is true for an empty list, so a capture without chains has to be ruled out first.
    if (!chains.empty() && std::all_of(chains.begin(), chains.end(), [&](const std::string& chain) { return wanted(chain); }))
      found.emplace_back(size, path);
  }
  // Pairs compare by size first and by path where sizes are equal, which gives the promised order.
  std::sort(found.begin(), found.end());
  std::vector<fs::path> captures;
  for (const auto& [size, path] : found) captures.push_back(path);
  return captures;
}

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  // An empty file makes this insertion set failbit on out, but str() still returns the empty text.
  out << in.rdbuf();
  return out.str();
}

std::string HexToBytes(std::string_view hex) {
  std::string out;
  // Holds the first digit of a pair, or -1 between pairs. "1B" stores 1, then appends 1 * 16 + 11
  // = 27. Skipped characters leave it alone, so "1 B" gives the same byte, and a last digit
  // without a partner is dropped.
  int high = -1;
  for (const char ch : hex) {
    int nibble;
    if (ch >= '0' && ch <= '9') nibble = ch - '0';
    else if (ch >= 'a' && ch <= 'f') nibble = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') nibble = ch - 'A' + 10;
    else continue;
    if (high < 0) {
      high = nibble;
    } else {
      out += static_cast<char>(high * 16 + nibble);
      high = -1;
    }
  }
  return out;
}

}  // namespace vvd::test
