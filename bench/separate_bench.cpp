// Entry point of the separation task for timing whole runs:
//
//   separate_bench --run INPUT OUTPUT_DIR
//       scans the section structure of INPUT (a PCAPng file of more than one section), then
//       splits it with the separation task into OUTPUT_DIR/<name>_<section>.pcapng and prints
//       "sections N", "bytes B" and "seconds S" (the structure scan is not timed). A file of one
//       section writes nothing and fails.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "fileset/tracefile_entry.h"
#include "tasks/task_processor_separate.h"

namespace {

using namespace vvd;

int Run(const std::string& input, const std::string& outputDir) {
  tIntelDBParameters database;
  database.DoNotUseIntelDB = true;
  tTracefileEntry entry(input, database, 0);
  entry.ForceReadPCAPngDetails();
  const std::int32_t sections = entry.PCAPngStatistics().SectionCount;
  if (!entry.PCAPngStructRead() || sections < 2) {
    std::cerr << "not a PCAPng file of more than one section: " << input << "\n";
    return 1;
  }
  tOutputlocation output;
  output.initialize(ltAbsoluteDirectory, input, outputDir, "<filename>_<sectionid>");
  tTaskProcessorSeparate task(&entry, output, tSeparationParameters{});
  const auto start = std::chrono::steady_clock::now();
  const tTaskErrorCode result = task.Execute();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (result != ecSuccess) {
    std::cerr << "separation failed\n";
    return 1;
  }
  std::cout << "sections " << sections << "\nbytes " << entry.FileSize() << "\nseconds " << seconds.count() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--run") == 0) return Run(argv[2], argv[3]);
  std::cerr << "usage: " << argv[0] << " --run INPUT OUTPUT_DIR\n";
  return 2;
}
