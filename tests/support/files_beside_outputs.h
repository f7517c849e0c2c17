#pragma once
// Files beside an output that the removal of killed runs' temporary files must tell apart: a
// user's files whose names look like temporary files, each of a shape that removal once took for
// its own ("a.pcapng.backup.tmp", "a.pcapng.123456.tmp", SQLite's companions of such names), and
// what a killed run of ours left (the output's temporary file and its journal). All were last
// changed two days ago, long before the run that writes the output began: only the age of ours
// is what makes them go.
#include <filesystem>
#include <string>
#include <vector>

namespace vvd::test {

struct FilesBesideOutput {
  std::vector<std::string> users;  // names that stay, whatever writes the output
  std::vector<std::string> ours;   // names the next run that writes the output removes
};

// The names beside the output named Output (a file name, no folder).
FilesBesideOutput NamesBesideOutput(const std::string& Output);

// Writes the files beside Output into Folder, last changed two days ago, and gives their names.
FilesBesideOutput PlaceFilesBesideOutput(const std::filesystem::path& Folder, const std::string& Output);

// Whether the file Name in Folder is there and holds what PlaceFilesBesideOutput wrote into it.
bool StillAsPlaced(const std::filesystem::path& Folder, const std::string& Name);

// The names of the entries of Folder (not below it), sorted.
std::vector<std::string> EntryNamesIn(const std::filesystem::path& Folder);

}  // namespace vvd::test
