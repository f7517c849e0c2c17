// A task run from the main window against the same processor driven without a window, on the
// same files with the same settings:
//
//   task_run_bench anonymize|edit|merge|separate OUTDIR INPUT...
//
// The main window is created offscreen (its settings under OUTDIR/home), the inputs are added
// to its file list (scanned as the program scans them: not timed), and a task file holding the
// driver's settings is loaded into the task list: anonymize as `anonymize_bench --run`, edit as
// `edit_bench --untag`, merge as `merge_bench --merge concat`, separate as `separate_bench --run`
// (a PCAPng file of more than one section). No box waits for a person: each is printed to
// stderr and given its escape answer (a file above the scan threshold shows one). Then each way is timed, best of three, its outputs
// removed before every run: the processor alone ("driver"), TaskRunner with empty callbacks
// ("runner") and the window's run of the list ("window"). Prints the seconds and the ratios
// runner/driver and window/driver.
// The engine first: Qt defines "slots" as a word of its own.
#include "anonymization/replacement_manager.h"
#include "fileset/tracefile_set_loader.h"
#include "frameprocessors/interface_mapper.h"
#include "tasks/task_processor_anonymize.h"
#include "tasks/task_processor_edit.h"
#include "tasks/task_processor_merge.h"
#include "tasks/task_processor_separate.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/filelist/file_list_controller.h"
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/merge/task_merge_form.h"
#include "desktop/forms/separate/task_separation_form.h"
#include "desktop/settings/form_storage_manager.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/form_main.h"
#include "desktop/shell/program_entry.h"
#include "desktop/shell/window_registry.h"
#include "desktop/tasklist/anonymize_form_adapter.h"
#include "desktop/tasklist/task_form_adapters.h"
#include "desktop/tasklist/task_list_controller.h"
#include "desktop/tasklist/task_runner.h"

namespace {

using namespace vvd;
using namespace vvd::desktop;
namespace fs = std::filesystem;

// The settings of anonymize_bench --run.
tAnonymizeParameters AnonymizeSettings() {
  tAnonymizeParameters params;
  params.ReplacementDBUseDiskFile = false;
  params.EthernetRandomizeMACAddress = true;
  params.IPv4RandomizeIPAddress = true;
  params.IPv6RandomizeIPAddress = true;
  params.EthernetRecalculateFCSMode = rcmFixAll;
  params.IPv4RecalculateCRCMode = rcmFixAll;
  params.ICMPv4RecalculateCRCMode = rcmFixAll;
  params.ICMPv6RecalculateCRCMode = rcmFixAll;
  params.TCPRecalculateCRC = rcmFixAll;
  params.UDPRecalculateCRC = rcmFixAll;
  return params;
}

// The anonymisation form as the bench needs it: the driver's record, outputs into one folder.
struct BenchAnonymizeForm {
  std::string folder;
  bool LoadSettings(const std::string&) { return true; }
  tAnonymizeParameters getAnonymizationParameters() const { return AnonymizeSettings(); }
  tOutputPageRecord OutputPage() const {
    tOutputPageRecord page;
    page.SameDirectory = false;
    page.ToAbsoluteDirectory = true;
    page.AbsoluteDirectory = folder;
    page.FilenamePattern = "<filename>_out";
    return page;
  }
};

double Seconds(const std::function<bool()>& run, const fs::path& outputs) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(outputs);
    fs::create_directories(outputs);
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
      std::cerr << "run failed\n";
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: " << argv[0] << " anonymize|edit|merge|separate OUTDIR INPUT...\n";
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
  TFormMain& main = *windows->Main();
  for (const std::string& input : inputs) main.FileList().AddTraceFile(input);
  main.FileList().FinishFileLoading();
  tTracefileSetLoader& set = main.TraceSetLoader();
  TaskListController& list = main.TaskList();
  const std::string taskFile = list.Manager().TaskDataPath() + "bench.task";

  BenchAnonymizeForm anonymizeForm{outputs.string()};
  AnonymizeFormAdapter<BenchAnonymizeForm> anonymizeAdapter(anonymizeForm);
  std::function<bool()> driver;
  if (type == "anonymize") {
    QWidget named;
    named.setObjectName("FormTaskAnonymize");
    tFormStorageManager(named).storeFormToDB(taskFile);
    list.setAnonymizeForm(&anonymizeAdapter, {});
    driver = [&] {
      const tAnonymizeParameters params = AnonymizeSettings();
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
  } else if (type == "merge") {
    auto& form = *windows->Find<TFormTaskMerge>(WindowId::FormTaskMerge);
    form.LoadSettings(taskFile);
    form.PrepareMapper(set.FileList());
    form.findChild<QRadioButton*>("RadioButtonMergeModeConcatenate")->setChecked(true);
    form.findChild<QLineEdit*>("EditOutputFilename")->setText(QString::fromStdString((outputs / "merged.pcapng").string()));
    form.SaveSettings(taskFile);
    form.DiscardMapper();
    driver = [&] {
      tInterfaceMapper mapper(set.FileList(), immMerge);
      mapper.doAutoMapping();
      tMergeParameters params;
      params.MergeMode = mmConcatenate;
      params.MergeTargetFilename = (outputs / "merged.pcapng").string();
      params.InterfaceMapper = &mapper;
      tTaskProcessorMerge merge(params);
      return merge.Execute() == ecSuccess;
    };
  } else {
    std::cerr << "unknown type " << type << "\n";
    return 2;
  }
  if (!list.LoadTaskFromFile(taskFile)) return 1;

  const auto succeeded = [](const RunOutcome& outcome) {
    return !outcome.Tasks.empty() && !outcome.AnyProblem();
  };
  const double driverSeconds = Seconds(driver, outputs);
  const double runnerSeconds = Seconds(
      [&] {
        EditFormAdapter edit(*windows->Find<TFormTaskEdit>(WindowId::FormTaskEdit));
        SeparateFormAdapter separate(*windows->Find<TFormTaskSeparation>(WindowId::FormTaskSeparation));
        MergeFormAdapter merge(*windows->Find<TFormTaskMerge>(WindowId::FormTaskMerge));
        TaskForms forms{&anonymizeAdapter, &edit, &separate, nullptr, &merge};
        TaskRunner runner(set.FileList(), set.ConversationStore(), forms, TaskRunCallbacks{});
        return succeeded(runner.Run(list.Manager()));
      },
      outputs);
  const double windowSeconds = Seconds([&] { return succeeded(list.RunTaskList()); }, outputs);
  fs::remove_all(outputs);
  std::cout << "type " << type << "\ndriver_seconds " << driverSeconds << "\nrunner_seconds " << runnerSeconds
            << "\nwindow_seconds " << windowSeconds << "\nrunner_ratio " << runnerSeconds / driverSeconds
            << "\nwindow_ratio " << windowSeconds / driverSeconds << "\n";
  return 0;
}
