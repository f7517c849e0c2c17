// Times the main window's capture-file list, driving the real window offscreen with default
// preferences in a fresh temporary home.
//
//   filelist_bench [--source FILE] [--files N]
//     Makes N (default 10,000) and N/2 small captures in one folder each: copies of the first
//     20 frames of FILE (a little-endian PCAP of the corpus, default
//     $CORPUS_DIR/protocols/tcpdump/of10_pf5240.pcap), every copy's frames shifted by its own
//     number of seconds, so that their first-frame times differ. For each folder: the time from
//     AddDirectoryFiles until every row is shown sorted with its quick details (goal for N:
//     under 10 s), then the pending scan that follows on its own (goal: N files at most 2.3
//     times the time of N/2).
//   filelist_bench --scan FILE
//     Lists FILE as the window does after an addition, selects it and presses "Scan Now": the
//     time from the press until the window is idle again, the database written and the set's
//     conversations merged. bench/filelist_scan_vs_sondrel.sh compares it with sondrel.
//   filelist_bench --make-folder FOLDER [--source FILE] [--files N] [--frames F]
//     Only writes the N copies (of the first F frames, default 10) into FOLDER, for
//     bench/folder_scan_vs_capinfos.sh.
//   filelist_bench --remove [--source FILE] [--files N]
//     Lists N copies as above (without the pending scan), selects every row and times
//     "Remove Files" until the empty list is shown (goal for 10,000: under 2 s).
#include <stdlib.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_cursor.h"
#include "desktop/app/form_main.h"
#include "desktop/app/main_window_preferences.h"
#include "desktop/app/program_entry.h"
#include "desktop/filedetails/file_details_controller.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/window_registry.h"
#include "fileset/tracefile_set_loader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string ReadAll(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// The file header and the first frames of a little-endian PCAP file, with the offsets of their
// seconds fields.
struct SmallCapture {
  std::string bytes;
  std::vector<std::size_t> secondsOffsets;
};

SmallCapture FirstFrames(const std::string& file, std::size_t frames) {
  if (!fs::is_regular_file(file)) throw std::runtime_error("no such file: " + file);
  const std::string data = ReadAll(file);
  vvd::ByteCursor cursor(data.data(), data.size());
  const std::uint32_t magic = cursor.u32le();
  if (!cursor.ok() || (magic != 0xA1B2C3D4U && magic != 0xA1B23C4DU))
    throw std::runtime_error("not a little-endian PCAP file: " + file);
  if (!cursor.seek(24)) throw std::runtime_error("PCAP header cut short: " + file);
  SmallCapture capture;
  while (capture.secondsOffsets.size() < frames && cursor.has(16)) {
    const std::uint64_t start = cursor.position();
    cursor.skip(8);
    const std::uint32_t captured = cursor.u32le();
    cursor.skip(4);
    if (!cursor.skip(captured)) break;
    capture.secondsOffsets.push_back(static_cast<std::size_t>(start));
  }
  if (capture.secondsOffsets.empty()) throw std::runtime_error("no frames in " + file);
  capture.bytes = data.substr(0, static_cast<std::size_t>(cursor.position()));
  return capture;
}

void MakeCopies(const SmallCapture& capture, const fs::path& folder, int count) {
  fs::create_directories(folder);
  std::string copy = capture.bytes;
  for (int i = 0; i < count; ++i) {
    for (std::size_t offset : capture.secondsOffsets) {
      vvd::ByteCursor original(capture.bytes.data() + offset, 4);
      const std::uint32_t seconds = original.u32le() + static_cast<std::uint32_t>(i);
      for (int b = 0; b < 4; ++b) copy[offset + static_cast<std::size_t>(b)] = static_cast<char>((seconds >> (8 * b)) & 0xFF);
    }
    char name[32];
    std::snprintf(name, sizeof name, "capture-%05d.pcap", i);
    std::ofstream(folder / name, std::ios::binary).write(copy.data(), static_cast<std::streamsize>(copy.size()));
  }
}

// No person answers: every box is printed to standard error and closed (its escape answer),
// every picker cancelled.
class UnattendedDialogs final : public vvd::desktop::DialogService {
public:
  vvd::desktop::BoxButton ShowBox(const vvd::desktop::BoxRequest& request) override {
    std::fprintf(stderr, "box: %s\n", request.text.c_str());
    return vvd::desktop::EscapeAnswer(request.buttons);
  }
  std::vector<std::string> OpenFiles(const vvd::desktop::FileDialogRequest&) override { return {}; }
  std::string SaveFile(const vvd::desktop::FileDialogRequest&) override { return {}; }
  std::string PickFolder(const std::string&, const std::string&) override { return {}; }
};

// The program's windows as at start, with the default preferences applied.
std::unique_ptr<vvd::desktop::ProgramWindows> OpenWindow() {
  auto windows = vvd::desktop::CreateProgramWindows(vvd::desktop::CommandLine());
  if (windows == nullptr) throw std::runtime_error("the main window could not be created");
  vvd::desktop::ApplyPreferences(*MainWindowOf(*windows));
  MainWindowOf(*windows)->resize(1100, 700);
  MainWindowOf(*windows)->show();
  // No start-up sequence: its first-run question would wait for a person.
  MainWindowOf(*windows)->TimerStartup().stop();
  QApplication::processEvents();
  return windows;
}

struct ListTimes {
  double listed = 0;
  double scanned = 0;
};

ListTimes TimeFolder(const fs::path& folder, int expected) {
  auto windows = OpenWindow();
  vvd::desktop::FileListController& list = MainWindowOf(*windows)->FileList();
  ListTimes times;
  const auto start = Clock::now();
  list.AddDirectoryFiles(folder.string());
  list.SortAndShowFileList();
  QApplication::processEvents();
  times.listed = Seconds(start);
  if (list.Model().rowCount() != expected)
    throw std::runtime_error("listed " + std::to_string(list.Model().rowCount()) + " of " + std::to_string(expected));
  const auto scanStart = Clock::now();
  list.ScanPendingFiles();
  QApplication::processEvents();
  times.scanned = Seconds(scanStart);
  for (int row = 0; row < expected; ++row) {
    if (!list.Model().Row(row).Entry->PacketStatisticsRead()) throw std::runtime_error("a file was not scanned");
  }
  return times;
}

int RunListing(const std::string& source, int files, const fs::path& work) {
  const SmallCapture capture = FirstFrames(source, 20);
  std::printf("source     %s (%zu frames, %zu bytes a copy)\n", source.c_str(), capture.secondsOffsets.size(),
              capture.bytes.size());
  ListTimes half;
  ListTimes full;
  for (int count : {files / 2, files}) {
    const fs::path folder = work / ("files-" + std::to_string(count));
    MakeCopies(capture, folder, count);
    const ListTimes times = TimeFolder(folder, count);
    std::printf("%6d files: listed and sorted %7.3f s, pending scan %7.3f s (%.0f files/s)\n", count, times.listed,
                times.scanned, count / times.scanned);
    (count == files ? full : half) = times;
    fs::remove_all(folder);
  }
  std::printf("goal       %d files listed with quick details in %.3f s (goal: under 10 s)\n", files, full.listed);
  std::printf("goal       scan of %d files takes %.2f times the scan of %d (goal: at most 2.3)\n", files,
              full.scanned / half.scanned, files / 2);
  return 0;
}

int RunRemove(const std::string& source, int files, const fs::path& work) {
  const fs::path folder = work / "remove";
  MakeCopies(FirstFrames(source, 20), folder, files);
  auto windows = OpenWindow();
  vvd::desktop::TFormMain& main = *MainWindowOf(*windows);
  vvd::desktop::FileListController& list = main.FileList();
  list.AddDirectoryFiles(folder.string());
  list.SortAndShowFileList();
  QApplication::processEvents();
  if (list.Model().rowCount() != files)
    throw std::runtime_error("listed " + std::to_string(list.Model().rowCount()) + " of " + std::to_string(files));
  main.findChild<QTreeView*>("VSTTraceFilelist")->selectAll();
  const auto start = Clock::now();
  list.RemoveSelectedFiles();
  QApplication::processEvents();
  const double seconds = Seconds(start);
  if (list.Model().rowCount() != 0 || main.TraceSetLoader().FileCount() != 0)
    throw std::runtime_error("rows were left after removing all");
  std::printf("goal       %d files removed in %.3f s (goal: under 2 s)\n", files, seconds);
  fs::remove_all(folder);
  return 0;
}

int RunScan(const std::string& file) {
  auto windows = OpenWindow();
  vvd::desktop::TFormMain& main = *MainWindowOf(*windows);
  vvd::desktop::FileListController& list = main.FileList();
  list.AddTraceFile(file);
  list.FinishFileLoading();
  if (list.Model().rowCount() != 1) throw std::runtime_error("the file was not listed: " + file);
  main.findChild<QTreeView*>("VSTTraceFilelist")->selectAll();
  const auto start = Clock::now();
  list.ButtonQuickInfoScanNowClick();
  QApplication::processEvents();
  const double seconds = Seconds(start);
  const vvd::tTracefileEntry& entry = *list.Model().Row(0).Entry;
  if (!entry.ConversationsScanned()) throw std::runtime_error("the file was not scanned: " + file);
  // The share of the merge into the set's storage, timed once more on its own.
  const auto mergeStart = Clock::now();
  main.TraceSetLoader().UpdateConversationStore();
  const double merge = Seconds(mergeStart);
  std::printf("scan %.6f s, %llu frames (of it the merge of the set's conversations about %.3f s)\n", seconds,
              static_cast<unsigned long long>(entry.FrameCount()), merge);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string source;
  std::string scanFile;
  int files = 10'000;
  std::size_t frames = 10;
  std::string makeFolder;
  bool remove = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--source" && i + 1 < argc) {
      source = argv[++i];
    } else if (argument == "--files" && i + 1 < argc) {
      files = std::max(2, std::atoi(argv[++i]));
    } else if (argument == "--frames" && i + 1 < argc) {
      frames = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    } else if (argument == "--make-folder" && i + 1 < argc) {
      makeFolder = argv[++i];
    } else if (argument == "--remove") {
      remove = true;
    } else if (argument == "--scan" && i + 1 < argc) {
      scanFile = fs::absolute(argv[++i]).string();
    } else {
      std::fprintf(stderr,
                   "usage: filelist_bench [--remove] [--source FILE] [--files N] | --scan FILE |\n"
                   "       --make-folder FOLDER [--source FILE] [--files N] [--frames F]\n");
      return 2;
    }
  }
  if (source.empty()) {
    const char* corpus = std::getenv("CORPUS_DIR");
    source = std::string(corpus != nullptr ? corpus : VVD_DEFAULT_CORPUS) + "/protocols/tcpdump/of10_pf5240.pcap";
  }
  if (!makeFolder.empty()) {
    try {
      MakeCopies(FirstFrames(source, frames), makeFolder, files);
      return 0;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "filelist_bench: %s\n", error.what());
      return 1;
    }
  }
  // A fresh home: no preferences, no databases of earlier runs.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/filelist-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path work = pattern;
  for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) setenv(variable, pattern.c_str(), 1);
  int result = 1;
  try {
    QApplication application(argc, argv);
    UnattendedDialogs dialogs;
    vvd::desktop::ScopedDialogService unattended(dialogs);
    if (!scanFile.empty()) {
      result = RunScan(scanFile);
    } else {
      result = remove ? RunRemove(source, files, work) : RunListing(source, files, work);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "filelist_bench: %s\n", error.what());
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return result;
}
