/*
 * Names the files that lie next to an output, writes them with known contents and an old
 * modification time, and later tells whether one still holds what was written. Placing and
 * checking share no stored state, as both derive the expected text from the file's name. The
 * folder must exist already, since nothing here creates it.
 */
#include "support/files_beside_outputs.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

namespace vvd::test {

namespace fs = std::filesystem;

FilesBesideOutput NamesBesideOutput(const std::string& Output) {
  FilesBesideOutput names;
  for (const char* suffix : {".backup.tmp", ".123456.tmp", ".Ab3xZ9.tmp", ".backup.tmp-journal", ".123456.tmp-wal",
                             ".Ab3xZ9.tmp-shm"})
    names.users.push_back(Output + suffix);
  for (const char* suffix : {".vivuvidare-Ab3xZ9.tmp", ".vivuvidare-Ab3xZ9.tmp-journal"})
    names.ours.push_back(Output + suffix);
  return names;
}

namespace {
std::string PlacedContent(const std::string& Name) { return "a file named " + Name; }
}  // namespace

FilesBesideOutput PlaceFilesBesideOutput(const fs::path& Folder, const std::string& Output) {
  FilesBesideOutput names = NamesBesideOutput(Output);
  const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const auto* list : {&names.users, &names.ours}) {
    for (const std::string& name : *list) {
      std::ofstream(Folder / name, std::ios::binary) << PlacedContent(name);
      // The temporary stream above has closed the file by now; a write after this call would bring
      // the time back to the present.
      fs::last_write_time(Folder / name, twoDaysAgo);
    }
  }
  return names;
}

bool StillAsPlaced(const fs::path& Folder, const std::string& Name) {
  std::ifstream in(Folder / Name, std::ios::binary);
  if (!in) return false;
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return content == PlacedContent(Name);
}

std::vector<std::string> EntryNamesIn(const fs::path& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
  // directory_iterator gives entries in no fixed order; sorting lets a caller compare against a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vvd::test
