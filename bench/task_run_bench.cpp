// A task run from the main window against the same processor driven without a window, on the
// same files with the same settings:
//
//   task_run_bench [--rounds N] anonymize|edit|extract|merge|merge-time|separate OUTDIR INPUT...
//   task_run_bench --save-task TASKFILE TYPE OUTDIR INPUT...
//
// The second form times nothing: it saves the task file of TYPE, as its task form saves it, to
// TASKFILE and ends, so that a bench script can run the program unattended on the same inputs
// ("corvane INPUT... TASKFILE /autorun /exit"); the task's outputs go to OUTDIR/outputs. The
// anonymisation task file is saved by the anonymisation form itself and read back: a form that
// would not give back the driver's record ends the program with 1.
//
// The main window is created offscreen (its settings under OUTDIR/home), the inputs are added
// to its file list (scanned as the program scans them: not timed), and a task file holding the
// driver's settings is loaded into the task list: anonymize as `anonymize_bench --run`, edit as
// `edit_bench --untag`, extract as `extract_bench --one` (the busiest IPv4 TCP session of the
// inputs, which are scanned in full first with "Scan Now", not timed; the task form writes a
// file per conversation, so its one filter gives one file, and the driver runs the same
// record), merge as `merge_bench --merge concat` (merge-time: `--merge time`), separate as `separate_bench --run` (a PCAPng
// file of more than one section). No box waits for a person: each is printed to stderr and
// given its escape answer (a file above the scan threshold shows one).
//
// Each way is timed N rounds (default 5), its outputs removed before every run: the processor alone
// ("driver"), TaskRunner with empty callbacks ("runner") and the window's run of the list
// ("window"); the figures are the medians of each way's runs and of the run-by-run ratios to the
// driver's run of the round. The three ways take turns (driver, runner, window, then again), so that a change
// of the machine's load during the bench falls on all of them alike, and each run starts after a
// sync, so that none pays for the write-back of what the run before it wrote. Every run must write as many files and (within a thousandth) bytes as the driver's
// first run, which must write something: a way that did less work would make its figure
// meaningless. Prints the seconds and the ratios runner/driver and window/driver. A failed
// run (an exception such as a full disk's, or a task that did not complete) is named on
// stderr, its outputs are removed, and the exit code is 1.
// The engine first: Qt defines "slots" as a word of its own.
#include "anonymization/replacement_manager.h"
#include "fileset/tracefile_set_loader.h"
#include "filters/filter_set.h"
#include "frameprocessors/interface_mapper.h"
#include "storage/conversation_storage.h"
#include "tasks/task_processor_anonymize.h"
#include "tasks/task_processor_edit.h"
#include "tasks/task_processor_extract.h"
#include "tasks/task_processor_merge.h"
#include "tasks/task_processor_separate.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeView>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "anonymize_bench_settings.h"
#include "file_set_scan.h"
#include "desktop/app/form_main.h"
#include "desktop/app/program_entry.h"
#include "desktop/filelist/file_list_controller.h"
#include "anonymization/anonymize_parameters_compare.h"
#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/extract/task_extract_form.h"
#include "desktop/forms/merge/task_merge_form.h"
#include "desktop/forms/separate/task_separation_form.h"
#include "desktop/settings/form_storage_manager.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/window_registry.h"
#include "desktop/tasklist/anonymize_form_adapter.h"
#include "desktop/tasklist/task_form_adapters.h"
#include "desktop/tasklist/task_list_controller.h"
#include "desktop/tasklist/task_runner.h"

namespace {

using namespace vvd;
using namespace vvd::desktop;
namespace fs = std::filesystem;

// The extraction form's first file-name pattern: one file per conversation.
constexpr const char* kExtractPattern = "<sourceip>.<sourceport>-<destinationip>.<destinationport>.pcapng";

// The anonymisation form as the bench needs it: the driver's record, outputs into one folder.
struct BenchAnonymizeForm {
  std::string folder;
  bool LoadSettings(const std::string&) { return true; }
  tAnonymizeParameters getAnonymizationParameters() const { return bench::AnonymizeBenchSettings(); }
  tOutputPageRecord OutputPage() const {
    tOutputPageRecord page;
    page.SameDirectory = false;
    page.ToAbsoluteDirectory = true;
    page.AbsoluteDirectory = folder;
    page.FilenamePattern = "<filename>_out";
    return page;
  }
};

// What a run left in the outputs folder.
struct Footprint {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  // The same files with the same frames: their headers may differ by a few bytes (the merge
  // form describes its target interfaces without the speed that the automatic mapping of the
  // driver gives them), their frames not, so within a thousandth.
  bool SameWorkAs(const Footprint& other) const {
    const std::uint64_t difference = bytes > other.bytes ? bytes - other.bytes : other.bytes - bytes;
    return files == other.files && difference <= other.bytes / 1000;
  }
};

Footprint FootprintOf(const fs::path& folder) {
  Footprint footprint;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    ++footprint.files;
    footprint.bytes += it->file_size(error);
  }
  return footprint;
}

struct Way {
  const char* name;
  // True when the run completed; may throw.
  std::function<bool()> run;
  std::vector<double> seconds{};  // by round
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median of the way's run-by-run ratios to the driver's runs.
double MedianRatio(const Way& way, const Way& driver) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < way.seconds.size() && i < driver.seconds.size(); ++i)
    ratios.push_back(way.seconds[i] / driver.seconds[i]);
  return Median(ratios);
}

// Times the ways in turns, Rounds rounds, each run into an emptied outputs folder. False, with
// the way and its reason on stderr and the outputs removed, when a run fails or writes other
// files than the driver's first run.
bool TimeInTurns(std::vector<Way>& ways, const fs::path& outputs, int Rounds) {
  std::optional<Footprint> expected;
  for (int round = 0; round < Rounds; ++round) {
    for (Way& way : ways) {
      fs::remove_all(outputs);
      fs::create_directories(outputs);
      ::sync();
      const auto start = std::chrono::steady_clock::now();
      bool completed = false;
      std::string reason = "it did not complete";
      try {
        completed = way.run();
      } catch (const std::exception& error) {
        reason = error.what();
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // A failure may have filled the disk: nothing of it stays.
      const Footprint written = FootprintOf(outputs);
      fs::remove_all(outputs);
      if (!completed) {
        std::cerr << way.name << " run failed: " << reason << "\n";
        return false;
      }
      if (!expected) {
        // A run with nothing to do (e.g. a separation of a file of one section) times nothing.
        if (written.files == 0) {
          std::cerr << way.name << " run wrote no file\n";
          return false;
        }
        expected = written;
      }
      if (!written.SameWorkAs(*expected)) {
        std::cerr << way.name << " run wrote " << written.files << " files of " << written.bytes << " bytes, the driver "
                  << expected->files << " files of " << expected->bytes << " bytes\n";
        return false;
      }
      way.seconds.push_back(seconds);
    }
  }
  std::cerr << "the driver wrote " << expected->files << " files of " << expected->bytes << " bytes\n";
  return true;
}

// Answers every box and picker at once, so the bench never waits for a click; the boxes are
// printed, since one shown during a timed run makes its figure meaningless.
class BenchDialogs final : public DialogService {
public:
  BoxButton ShowBox(const BoxRequest& request) override {
    std::cerr << "box: " << request.text << "\n";
    return EscapeAnswer(request.buttons);
  }
  std::vector<std::string> OpenFiles(const FileDialogRequest&) override { return {}; }
  std::string SaveFile(const FileDialogRequest&) override { return {}; }
  std::string PickFolder(const std::string&, const std::string&) override { return {}; }
};

tOutputlocation Location(const tTracefileEntry& entry, const fs::path& folder, const char* pattern) {
  tOutputlocation location;
  location.initialize(ltAbsoluteDirectory, entry.FullName(), folder.string(), pattern);
  location.Count = 0;
  return location;
}

// The filter of the IPv4 TCP session with the most frames in the store (what extract_bench
// --one extracts), or none.
std::optional<tFrameFilter> BusiestIPv4Session(const tConversationStorage& store) {
  const std::optional<bench::BusiestSession> busiest = bench::BusiestIPv4TcpSession(store);
  if (!busiest) return std::nullopt;
  const tIPv4SocketPair& pair = busiest->Pair;
  std::cerr << "extracting " << pair.Source.IPAddress.ValueAsString() << ":" << pair.Source.Port << " - "
            << pair.Destination.IPAddress.ValueAsString() << ":" << pair.Destination.Port << ", " << busiest->Frames
            << " frames\n";
  return busiest->Filter;
}

// Saves the anonymisation form with the driver's record, its outputs into Folder, to File, and
// reads it back: true when the form gives back the driver's record.
bool SaveAnonymizationTask(TFormTaskAnonymize& form, const fs::path& Folder, const std::string& File) {
  tAnonymizeParameters record = bench::AnonymizeBenchSettings();
  record.OutputTargetLocation = ltAbsoluteDirectory;
  record.OutputPath = Folder.string();
  record.OutputFilename = "<filename>_out";
  record.OutputTimestamp = tsmNone;
  form.setAnonymizationParameters(record);
  if (!form.SaveSettings(File) || !form.LoadSettings(File)) {
    std::cerr << "the anonymisation task could not be saved: " << form.LastError() << "\n";
    return false;
  }
  const std::vector<std::string_view> differing = DifferingParameterFields(form.getAnonymizationParameters(), record);
  for (const std::string_view field : differing) std::cerr << "the saved task differs in " << field << "\n";
  return differing.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::string saveTask;
  int rounds = 5;
  if (argc > 2 && std::string(argv[1]) == "--rounds") {
    rounds = std::max(1, std::atoi(argv[2]));
    argv += 2;
    argc -= 2;
  }
  if (argc > 2 && std::string(argv[1]) == "--save-task") {
    saveTask = fs::absolute(argv[2]).string();
    argv += 2;
    argc -= 2;
  }
  if (argc < 4) {
    std::cerr << "usage: " << argv[0]
              << " [--rounds N | --save-task TASKFILE] anonymize|edit|extract|merge|merge-time|separate OUTDIR INPUT...\n";
    return 2;
  }
  const std::string type = argv[1];
  const fs::path outdir = fs::absolute(argv[2]);
  std::vector<std::string> inputs;
  for (int i = 3; i < argc; ++i) inputs.push_back(fs::absolute(argv[i]).string());
  const fs::path home = outdir / "home";
  const fs::path outputs = outdir / "outputs";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  BenchDialogs dialogs;
  ScopedDialogService answered(dialogs);
  std::unique_ptr<ProgramWindows> windows = CreateProgramWindows(CommandLine());
  if (windows == nullptr) return 1;
  TFormMain& main = *MainWindowOf(*windows);
  for (const std::string& input : inputs) main.FileList().AddTraceFile(input);
  main.FileList().FinishFileLoading();
  tTracefileSetLoader& set = main.TraceSetLoader();
  TaskListController& list = main.TaskList();
  const std::string taskFile = saveTask.empty() ? list.Manager().TaskDataPath() + "bench.task" : saveTask;

  BenchAnonymizeForm anonymizeForm{outputs.string()};
  AnonymizeFormAdapter<BenchAnonymizeForm> anonymizeAdapter(anonymizeForm);
  // The extraction driver's filter; the record points into it.
  tFilterSet extractFilters;
  std::function<bool()> driver;
  if (type == "anonymize" && !saveTask.empty()) {
    return SaveAnonymizationTask(*windows->Find<TFormTaskAnonymize>(WindowId::FormTaskAnonymize), outputs, saveTask) ? 0 : 1;
  } else if (type == "anonymize") {
    QWidget named;
    named.setObjectName("FormTaskAnonymize");
    tFormStorageManager(named).storeFormToDB(taskFile);
    list.setAnonymizeForm(&anonymizeAdapter, {});
    driver = [&] {
      const tAnonymizeParameters params = bench::AnonymizeBenchSettings();
      tReplacementManager manager((outdir / "driver.rdb").string(), params);
      bool ok = true;
      for (std::int32_t i = 1; i <= set.FileList().Count(); ++i) {
        tTracefileEntry& entry = set.FileList().getFile(i);
        tTaskProcessorAnonymize task(&entry, Location(entry, outputs, "<filename>_out"), manager, params);
        ok = task.Execute() == ecSuccess && ok;
      }
      manager.Close();
      return ok;
    };
  } else if (type == "edit") {
    auto& form = *windows->Find<TFormTaskEdit>(WindowId::FormTaskEdit);
    form.findChild<QCheckBox*>("CheckBoxRemoveVLANs")->setChecked(true);
    form.findChild<QRadioButton*>("RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
    form.findChild<QLineEdit*>("LabeledEditOutputToAbsoluteDirectory")->setText(QString::fromStdString(outputs.string()));
    form.findChild<QLineEdit*>("EditOutputFilename")->setText("<filename>_out");
    form.SaveSettings(taskFile);
    driver = [&] {
      tEditParameters params;
      params.RemoveVLANs = true;
      bool ok = true;
      for (std::int32_t i = 1; i <= set.FileList().Count(); ++i) {
        tTracefileEntry& entry = set.FileList().getFile(i);
        tTaskProcessorEdit task(&entry, Location(entry, outputs, "<filename>_out"), params);
        ok = task.Execute() == ecSuccess && ok;
      }
      return ok;
    };
  } else if (type == "extract") {
    // "Scan Now" over every file: the conversation store gets its records.
    main.findChild<QTreeView*>("VSTTraceFilelist")->selectAll();
    main.FileList().ButtonQuickInfoScanNowClick();
    tConversationStorage& store = set.ConversationStore();
    if (!store.HasRecords()) {
      std::cerr << "the scan left no conversation records\n";
      return 1;
    }
    std::optional<tFrameFilter> busiest = BusiestIPv4Session(store);
    if (!busiest) {
      std::cerr << "no IPv4 TCP session\n";
      return 1;
    }
    auto& form = *windows->Find<TFormTaskExtract>(WindowId::FormTaskExtract);
    form.setConversationStore(&store);
    form.setFileList(&set.FileList());
    form.LoadSettings(taskFile);
    form.AddFilterFromSummary(*busiest);
    form.findChild<QRadioButton*>("RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
    form.findChild<QLineEdit*>("LabeledEditOutputToAbsoluteDirectory")->setText(QString::fromStdString(outputs.string()));
    form.findChild<QCheckBox*>("CheckBoxSetFileDateTo")->setChecked(false);
    form.SaveSettings(taskFile);
    busiest->updateRecType();
    store.UpdateFilterHelpers(*busiest);
    extractFilters.AddFilter(*busiest);
    driver = [&] {
      tExtractionParameters params;
      params.TraceFileList = &set.FileList();
      params.FilterList = &extractFilters;
      params.ActiveInterfaceList = store.GetInterfaceMapListForFilterSet(extractFilters);
      params.ExtractionMode = xmFilePerConversation;
      params.OutputSchema = (outputs / kExtractPattern).string();
      tTaskProcessorExtract task(&store, params);
      return task.Execute() == ecSuccess;
    };
  } else if (type == "separate") {
    auto& form = *windows->Find<TFormTaskSeparation>(WindowId::FormTaskSeparation);
    form.findChild<QRadioButton*>("RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
    form.findChild<QLineEdit*>("LabeledEditOutputToAbsoluteDirectory")->setText(QString::fromStdString(outputs.string()));
    form.findChild<QLineEdit*>("EditOutputFilename")->setText("<filename>_<sectionid>");
    form.SaveSettings(taskFile);
    for (std::int32_t i = 1; i <= set.FileList().Count(); ++i) set.FileList().getFile(i).ForceReadPCAPngDetails();
    driver = [&] {
      bool ok = true;
      for (std::int32_t i = 1; i <= set.FileList().Count(); ++i) {
        tTracefileEntry& entry = set.FileList().getFile(i);
        tTaskProcessorSeparate task(&entry, Location(entry, outputs, "<filename>_<sectionid>"), tSeparationParameters{});
        ok = task.Execute() == ecSuccess && ok;
      }
      return ok;
    };
  } else if (type == "merge" || type == "merge-time") {
    const bool byTime = type == "merge-time";
    auto& form = *windows->Find<TFormTaskMerge>(WindowId::FormTaskMerge);
    form.LoadSettings(taskFile);
    form.PrepareMapper(set.FileList());
    form.findChild<QRadioButton*>(byTime ? "RadioButtonMergeModeMergeByTimestamp" : "RadioButtonMergeModeConcatenate")
        ->setChecked(true);
    // The driver's record: no packet comment naming the source file, the file time left alone.
    form.findChild<QCheckBox*>("CheckBoxAnnotateSourceFilename")->setChecked(false);
    form.findChild<QCheckBox*>("CheckBoxSetFileDateTo")->setChecked(false);
    form.findChild<QLineEdit*>("EditOutputFilename")->setText(QString::fromStdString((outputs / "merged.pcapng").string()));
    form.SaveSettings(taskFile);
    form.DiscardMapper();
    driver = [&] {
      tInterfaceMapper mapper(set.FileList(), immMerge);
      mapper.doAutoMapping();
      tMergeParameters params;
      params.MergeMode = byTime ? mmMergeByTimestamp : mmConcatenate;
      params.MergeTargetFilename = (outputs / "merged.pcapng").string();
      params.InterfaceMapper = &mapper;
      tTaskProcessorMerge merge(params);
      return merge.Execute() == ecSuccess;
    };
  } else {
    std::cerr << "unknown type " << type << "\n";
    return 2;
  }
  // The task file is what a bench script runs the program with.
  if (!saveTask.empty()) return fs::is_regular_file(saveTask) ? 0 : 1;
  if (!list.LoadTaskFromFile(taskFile)) return 1;

  const auto completed = [](const RunOutcome& outcome) {
    if (!outcome.Tasks.empty() && !outcome.AnyProblem()) return true;
    for (const TaskRunOutcome& task : outcome.Tasks) std::cerr << TaskSummaryLine(task) << "\n";
    return false;
  };
  std::vector<Way> ways;
  ways.push_back({"driver", driver});
  ways.push_back({"runner", [&] {
                    EditFormAdapter edit(*windows->Find<TFormTaskEdit>(WindowId::FormTaskEdit));
                    SeparateFormAdapter separate(*windows->Find<TFormTaskSeparation>(WindowId::FormTaskSeparation));
                    ExtractFormAdapter extract(*windows->Find<TFormTaskExtract>(WindowId::FormTaskExtract));
                    MergeFormAdapter merge(*windows->Find<TFormTaskMerge>(WindowId::FormTaskMerge));
                    TaskForms forms{&anonymizeAdapter, &edit, &separate, &extract, &merge};
                    TaskRunner runner(set.FileList(), set.ConversationStore(), forms, TaskRunCallbacks{});
                    return completed(runner.Run(list.Manager()));
                  }});
  ways.push_back({"window", [&] { return completed(list.ActionRunTaskExecute()); }});
  if (!TimeInTurns(ways, outputs, rounds)) return 1;
  std::cout << "type " << type << "\nrounds " << rounds << "\ndriver_seconds " << Median(ways[0].seconds)
            << "\nrunner_seconds " << Median(ways[1].seconds) << "\nwindow_seconds " << Median(ways[2].seconds)
            << "\nrunner_ratio " << MedianRatio(ways[1], ways[0]) << "\nwindow_ratio " << MedianRatio(ways[2], ways[0])
            << "\n";
  return 0;
}
