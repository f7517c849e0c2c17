// How soon an unattended run ("corvane FILES TASK /autorun /exit") stops after SIGTERM, checked on
// the whole path: the signal's handler, the event pump of the task list, the runner, the
// processor, the program's exit. The measure is work, not time, so that it holds on any machine:
// corvane's stop probe (VVD_TEST_STOP_PROBE, platform/stop_probe.h) raises SIGTERM on corvane at
// a known point of the work and reports what was still done after it. Every task stops within a
// poll interval of frames, at most one more output completed and at most one block of bytes
// copied: while it reads its frames (every task), while an extraction completes its files as their
// conversations end and after the last frame, while a separation copies its sections and while an
// edit writes its output anew behind a longer section comment. Stopped by SIGTERM or SIGINT, a run
// ends by that signal and leaves no output that is not complete under its name (and nothing under
// a temporary name). A run ended there as by a crash (SIGKILL) leaves only temporary files of its
// output, which the next run that writes that output removes. No test waits for a moment to send
// a stop: the probe stops the run at a point of its work, however fast the machine.
// A close of the window that the probe asks for (":close", through the window's event queue as
// a click on its close button) reaches every task within the same bounds.
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/extract/task_extract_form.h"
#include "desktop/forms/merge/task_merge_form.h"
#include "desktop/forms/separate/task_separation_form.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "loader/pcap_builder.h"
#include "loader/pcapng_builder.h"
#include "parser/frame_builder.h"
#include "platform/file_head.h"
#include "support/child_process.h"
#include "support/regular_files.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"

namespace vvd::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

constexpr std::uint32_t kSeconds = 1'700'000'000;
// What may still be done after the stop request: the frames up to the processor's next poll
// (every 1,024 frames, as CONTRIBUTING.md says; written out, so that a longer interval fails
// here), the output in progress, the block of bytes in progress.
constexpr std::uint64_t kFramesAfterStop = 1'024;
constexpr std::uint64_t kOutputsAfterStop = 1;
constexpr std::uint64_t kBytesAfterStop = platform::kFileHeadCopyBlock;

// A UDP frame of 10.0.0.<Host>:40000 to 10.0.1.1:40001 with Payload bytes.
std::string UdpFrame(std::uint16_t id, std::size_t payload, std::uint8_t host = 1) {
  const Bytes bytes = FrameBuilder()
                          .ethernet()
                          .ipv4({.source = {10, 0, 0, host}, .destination = {10, 0, 1, 1}, .identification = id})
                          .udp({.sourcePort = 40000, .destinationPort = 40001})
                          .payload(payload, static_cast<std::uint8_t>(id))
                          .build();
  return {bytes.begin(), bytes.end()};
}

// A tagged frame inside a GRE tunnel: the edit's VLAN step leaves it, and says so in the comment.
std::string TunnelledTaggedFrame() {
  const Bytes bytes = FrameBuilder()
                          .ethernet()
                          .ipv4()
                          .raw(RawSpec{.bytes = {0, 0, 0x65, 0x58}, .ipProtocol = 47})
                          .ethernet()
                          .vlan({.id = 30})
                          .ipv4()
                          .udp({.sourcePort = 40000, .destinationPort = 40001})
                          .payload(12, 9)
                          .build();
  return {bytes.begin(), bytes.end()};
}

// Frames of Hosts conversations (10.0.0.<1..Hosts> with 10.0.1.1) taking turns, a millisecond
// apart; each ends with the capture. Last: a frame added at the end.
std::string Pcap(std::size_t frames, std::size_t payload, std::uint8_t hosts = 1, const std::string& last = {}) {
  PcapBuilder pcap(PcapVariant::Standard, 1, 2, 4, 262'144);
  for (std::size_t i = 0; i < frames; ++i)
    pcap.add(kSeconds + static_cast<std::uint32_t>(i / 1'000), static_cast<std::uint32_t>(i % 1'000) * 1'000'000,
             UdpFrame(static_cast<std::uint16_t>(i), payload, static_cast<std::uint8_t>(1 + i % hosts)));
  if (!last.empty()) pcap.add(kSeconds + static_cast<std::uint32_t>(frames / 1'000) + 1, 0, last);
  return pcap.bytes();
}

// The Sections sections of Frames frames each of a PCAPng file, each as its bytes: the file is
// all of them one after another.
std::vector<std::string> Sections(int sections, std::size_t frames) {
  std::vector<std::string> all;
  for (int s = 0; s < sections; ++s) {
    PcapngBuilder builder;
    builder.section();
    builder.interface(1, 65535, {PcapngBuilder::Text(2, "eth" + std::to_string(s))});
    for (std::size_t f = 0; f < frames; ++f)
      builder.enhanced(0, std::uint64_t{kSeconds} * 1'000'000 + static_cast<std::uint64_t>(s) * 1'000'000 + f,
                       UdpFrame(static_cast<std::uint16_t>(f), 1'000));
    all.push_back(builder.bytes());
  }
  return all;
}

// A PCAPng file of Sections sections of Frames frames each.
std::string SectionsFile(int sections, std::size_t frames) {
  std::string file;
  for (const std::string& section : Sections(sections, frames)) file += section;
  return file;
}

enum class Kind { Anonymize, Edit, EditInTimeOrder, EditWithExceptions, Extract, Merge, Separate };

// The work the probe saw after the stop request.
struct WorkAfterStop {
  bool reported = false;
  std::uint64_t frames = 0;
  std::uint64_t outputs = 0;
  std::uint64_t bytes = 0;
};

WorkAfterStop ProbeReportOf(const std::string& err) {
  WorkAfterStop work;
  const std::size_t at = err.find("Stop probe: after the stop request: ");
  if (at == std::string::npos) return work;
  unsigned long long frames = 0, outputs = 0, bytes = 0;
  work.reported = std::sscanf(err.c_str() + at, "Stop probe: after the stop request: %llu frames, %llu outputs, %llu bytes",
                              &frames, &outputs, &bytes) == 3;
  work.frames = frames;
  work.outputs = outputs;
  work.bytes = bytes;
  return work;
}

class UnattendedStop : public testing::Test {
protected:
  // A task of the kind saved by its form, writing into Folder (a merge into Folder/merged.pcapng).
  std::string SaveTask(Kind kind, const fs::path& folder) {
    const std::string file = (home_.path() / ("task" + std::to_string(++tasks_) + ".task")).string();
    const QString directory = QString::fromStdString(folder.string());
    const auto toFolder = [&directory](QWidget& form) {
      Find<QRadioButton>(&form, "RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
      Find<QLineEdit>(&form, "LabeledEditOutputToAbsoluteDirectory")->setText(directory);
    };
    switch (kind) {
      case Kind::Anonymize: {
        desktop::TFormTaskAnonymize form;
        desktop::anon::AnonFormState state = form.State();
        state.at("RadioButtonFileOutputSameDirectory").Checked = false;
        state.at("RadioButtonFileOutputToSubdirectory").Checked = false;
        state.at("RadioButtonFileOutputToAbsoluteDirectory").Checked = true;
        state.at("LabeledEditOutputToDirectory").Text = folder.string();
        form.setState(state);
        EXPECT_TRUE(form.SaveSettings(file)) << form.LastError();
        break;
      }
      case Kind::Edit:
      case Kind::EditInTimeOrder:
      case Kind::EditWithExceptions: {
        desktop::TFormTaskEdit form;
        toFolder(form);
        if (kind == Kind::EditInTimeOrder) {
          Find<QRadioButton>(&form, "RadioButtonEditPacketListActive")->setChecked(true);
          Find<QCheckBox>(&form, "CheckBoxReorderPacketsByAbsoluteTime")->setChecked(true);
        }
        if (kind == Kind::EditWithExceptions) {
          Find<QCheckBox>(&form, "CheckBoxRemoveVLANs")->setChecked(true);
          Find<QCheckBox>(&form, "CheckBoxAddSHBComment")->setChecked(true);
        }
        EXPECT_TRUE(form.SaveSettings(file));
        break;
      }
      case Kind::Separate: {
        desktop::TFormTaskSeparation form;
        toFolder(form);
        EXPECT_TRUE(form.SaveSettings(file));
        break;
      }
      case Kind::Extract: {
        desktop::TFormTaskExtract form;
        toFolder(form);
        EXPECT_TRUE(form.SaveSettings(file));
        break;
      }
      case Kind::Merge: {
        fs::create_directories(folder);
        desktop::TFormTaskMerge form;
        form.LoadSettings(file);
        Find<QLineEdit>(&form, "EditOutputFilename")->setText(QString::fromStdString((folder / "merged.pcapng").string()));
        EXPECT_TRUE(form.SaveSettings(file));
        break;
      }
    }
    return file;
  }

  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = home_.path() / "in" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The captures run unattended with the task, stopped by the probe at Probe.
  ProgramRun RunStopped(const std::vector<fs::path>& captures, const std::string& task, const std::string& probe) {
    std::vector<std::string> arguments;
    for (const fs::path& capture : captures) arguments.push_back(capture.string());
    arguments.insert(arguments.end(), {task, "/autorun", "/exit"});
    ScopedEnvironment environment;
    environment.Set("VVD_TEST_STOP_PROBE", probe);
    return RunProgram(VVD_CORVANE_PROGRAM, arguments, home_.path().string());
  }

  // The captures whose frames the tasks read: 400,000 small frames (about 30 MB, above a scan
  // threshold of 1 MB), and two of 20,000 for a merge, which polls by frames alone, whatever
  // their size.
  struct FrameCaptures {
    fs::path capture, first, second;
  };
  FrameCaptures WriteFrameCaptures() {
    return {Write("a.pcap", Pcap(400'000, 18)), Write("b.pcap", Pcap(20'000, 100)), Write("c.pcap", Pcap(20'000, 100))};
  }

  // Files above ScanThresholdMiB are listed without being scanned: their frames are not counted.
  void SetScanThreshold(const char* mebibytes) {
    fs::create_directories(home_.ProgramDataPath());
    desktop::TFormPreferences preferences;
    Find<QLineEdit>(&preferences, "EditFileScanThreshold")->setText(mebibytes);
    ASSERT_TRUE(preferences.SavePreferences((home_.ProgramDataPath() / "preferences.db").string()));
  }

  ScopedHome home_;
  ScriptedDialogs dialogs_;
  int tasks_ = 0;
};

// How the probe asks the run to stop: the signal it raises (SIGTERM, SIGINT), or kClose, a close
// of the window (":close": the request waits in the window's event queue as a click on its close
// button does; the unattended run answers the question Yes, and the program ends by itself with
// exit code 1 once the run stopped).
constexpr int kClose = 0;

// The probe's setting that raises Signal (SIGTERM or SIGINT) at Point ("frames:5000").
std::string ProbeRaising(int signal, const std::string& point) { return signal == SIGINT ? point + ":interrupt" : point; }

const char* SignalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// The run ended by the probe's stop request, within the bounds, and left nothing incomplete: no
// temporary file, and what stands under a final name was named as written before the stop or
// (where the task is at a later step than its frames, or completes a file at a time) holds every
// one of Frames.
WorkAfterStop ExpectStoppedWithin(const ProgramRun& run, const fs::path& out, std::optional<std::size_t> frames = {},
                                  int signal = SIGTERM) {
  if (signal == kClose) {
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Corvane is still working. Do you want to abort the work and close Corvane?"));
  } else {
    EXPECT_EQ(run.signal, signal) << run.err;
  }
  const WorkAfterStop work = ProbeReportOf(run.err);
  EXPECT_TRUE(work.reported) << "the work never reached the probe's point\n" << run.err;
  EXPECT_LE(work.frames, kFramesAfterStop) << run.err;
  EXPECT_LE(work.outputs, kOutputsAfterStop) << run.err;
  EXPECT_LE(work.bytes, kBytesAfterStop) << run.err;
  EXPECT_THAT(run.err, HasSubstr("The run was aborted")) << run.err;
  for (const fs::path& file : RegularFilesBelow(out)) {
    SCOPED_TRACE(file.string());
    EXPECT_NE(file.extension(), ".tmp");
    if (run.err.find("Written before the stop: \"" + file.string() + "\"") != std::string::npos) continue;
    if (frames.has_value()) {
      EXPECT_EQ(FramesInPcapng(file), *frames);
    } else {
      ADD_FAILURE() << "not named as written before the stop\n" << run.err;
    }
  }
  return work;
}

// Over a capture whose frames are not counted (above the scan threshold) the percent of the
// run moves by a hundredth of the file, thousands of frames: only the processors' polls bring a
// stop sooner. Stopped in the middle of its input, by SIGTERM or SIGINT, no task leaves an output.
TEST_F(UnattendedStop, EveryTaskStopsWithinAPollIntervalOfFramesAfterTheSignal) {
  SetScanThreshold("1");
  const auto [capture, first, second] = WriteFrameCaptures();
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {{"anonymise", Kind::Anonymize}, {"edit", Kind::Edit},
                        {"edit in time order", Kind::EditInTimeOrder}, {"extract", Kind::Extract},
                        {"merge", Kind::Merge}};
  int run = 0;
  for (const int signal : {SIGTERM, SIGINT}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + SignalName(signal));
      const fs::path out = home_.path() / ("out" + std::to_string(++run));
      const std::vector<fs::path> captures =
          c.kind == Kind::Merge ? std::vector<fs::path>{first, second} : std::vector<fs::path>{capture};
      // Past a poll and past a hundredth of the file.
      const ProgramRun stopped = RunStopped(captures, SaveTask(c.kind, out), ProbeRaising(signal, "frames:5000"));
      ExpectStoppedWithin(stopped, out, {}, signal);
      EXPECT_EQ(RegularFilesBelow(out), std::vector<fs::path>{}) << stopped.err;
    }
  }
}

// Closing the window reaches a run as soon as an interrupt does: the window handles the close
// within a poll interval of frames, one output or one block of bytes of the work, in every task
// and wherever the work is (reading frames, completing outputs file by file, copying sections).
TEST_F(UnattendedStop, ClosingTheWindowReachesEveryTaskWithinTheWorkOfAnInterrupt) {
  SetScanThreshold("1");
  const auto [capture, first, second] = WriteFrameCaptures();
  std::vector<fs::path> small;
  for (int i = 0; i < 24; ++i) small.push_back(Write("small/s" + std::to_string(i) + ".pcap", Pcap(40, 100)));
  const fs::path sections = Write("sections.pcapng", SectionsFile(40, 100));
  // 80 conversations taking turns, each completed after the last frame.
  const fs::path turns = Write("turns.pcap", Pcap(8'000, 100, 80));
  const fs::path tagged = Write("tagged.pcap", Pcap(8'000, 1'400, 1, TunnelledTaggedFrame()));
  struct Case {
    const char* name;
    Kind kind;
    std::vector<fs::path> captures;
    const char* probe;
    std::optional<std::size_t> frames;  // of each output a run file by file completed before
  };
  const Case cases[] = {
      {"anonymise, reading frames", Kind::Anonymize, {capture}, "frames:5000:close", {}},
      {"edit, reading frames", Kind::Edit, {capture}, "frames:5000:close", {}},
      {"edit in time order", Kind::EditInTimeOrder, {capture}, "frames:5000:close", {}},
      {"extract, reading frames", Kind::Extract, {capture}, "frames:5000:close", {}},
      {"merge", Kind::Merge, {first, second}, "frames:5000:close", {}},
      {"anonymise, file by file", Kind::Anonymize, small, "outputs:1:close", 40},
      {"edit, file by file", Kind::Edit, small, "outputs:1:close", 40},
      {"separate, section by section", Kind::Separate, {sections}, "outputs:1:close", {}},
      {"extract, completing its files after the last frame", Kind::Extract, {turns}, "outputs:1:close", {}},
      {"edit, writing its output anew for the comment", Kind::EditWithExceptions, {tagged}, "bytes:1:close", {}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = home_.path() / ("closed" + std::to_string(++run));
    const ProgramRun closed = RunStopped(c.captures, SaveTask(c.kind, out), c.probe);
    ExpectStoppedWithin(closed, out, c.frames, kClose);
  }
}

// An extraction of a capture whose frames are not counted (above the scan threshold) keeps every
// conversation's file open to the capture's end and completes them after its last frame: stopped
// when the first is complete, it completes no more than the one in progress.
TEST_F(UnattendedStop, AnExtractionStopsWithinOneFileWhileItCompletesItsFilesAfterTheLastFrame) {
  constexpr std::uint8_t kConversations = 80;
  constexpr std::size_t kFrames = 8'000;
  SetScanThreshold("1");
  const fs::path capture = Write("turns.pcap", Pcap(kFrames, 100, kConversations));
  ASSERT_GT(fs::file_size(capture), std::uintmax_t{1} << 20);
  const fs::path out = home_.path() / "extracted";
  const ProgramRun stopped = RunStopped({capture}, SaveTask(Kind::Extract, out), "outputs:1");
  // Every frame was read before the first file was complete.
  EXPECT_EQ(ExpectStoppedWithin(stopped, out).frames, 0U) << stopped.err;
  // The file completed before the stop stays, whole, and is named.
  const std::vector<fs::path> standing = RegularFilesBelow(out);
  EXPECT_GE(standing.size(), 1U) << stopped.err;
  EXPECT_LE(standing.size(), 1 + kOutputsAfterStop) << stopped.err;
  for (const fs::path& file : standing) EXPECT_EQ(FramesInPcapng(file), kFrames / kConversations) << file;
}

// An extraction of a capture whose conversations come one after another, its frames counted (the
// file is scanned when listed): each conversation's file is complete at its last frame, while the
// extraction still reads. Stopped when the first is complete, it completes no more than the one
// in progress, not every file whose conversation ends before its next poll of frames.
TEST_F(UnattendedStop, AnExtractionStopsWithinOneFileWhileItCompletesFilesAsItReads) {
  constexpr std::uint8_t kConversations = 200;
  constexpr std::size_t kFramesEach = 5;
  PcapBuilder pcap(PcapVariant::Standard, 1, 2, 4, 262'144);
  for (std::size_t i = 0; i < kConversations * kFramesEach; ++i)
    pcap.add(kSeconds + static_cast<std::uint32_t>(i / 1'000), static_cast<std::uint32_t>(i % 1'000) * 1'000'000,
             UdpFrame(static_cast<std::uint16_t>(i), 100, static_cast<std::uint8_t>(1 + i / kFramesEach)));
  const fs::path capture = Write("one_after_another.pcap", pcap.bytes());
  const fs::path out = home_.path() / "extracted";
  const ProgramRun stopped = RunStopped({capture}, SaveTask(Kind::Extract, out), "outputs:1");
  ExpectStoppedWithin(stopped, out);
  const std::vector<fs::path> standing = RegularFilesBelow(out);
  EXPECT_GE(standing.size(), 1U) << stopped.err;
  EXPECT_LE(standing.size(), 1 + kOutputsAfterStop) << stopped.err;
  for (const fs::path& file : standing) EXPECT_EQ(FramesInPcapng(file), kFramesEach) << file;
}

// A separation completes one section after another: stopped by SIGTERM or SIGINT when the first
// is complete, it copies no more than the block in progress, and each section it completed stands
// under its name as it was in the file, byte for byte.
TEST_F(UnattendedStop, ASeparationStopsWithinOneBlockOfItsSections) {
  const std::vector<std::string> sections = Sections(40, 100);
  std::string file;
  for (const std::string& section : sections) file += section;
  const fs::path capture = Write("sections.pcapng", file);
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(SignalName(signal));
    const fs::path out = home_.path() / (std::string("sections ") + SignalName(signal));
    const ProgramRun stopped = RunStopped({capture}, SaveTask(Kind::Separate, out), ProbeRaising(signal, "outputs:1"));
    ExpectStoppedWithin(stopped, out, {}, signal);
    const std::vector<fs::path> standing = RegularFilesBelow(out);
    EXPECT_GE(standing.size(), 1U) << stopped.err;
    EXPECT_LE(standing.size(), 1 + kOutputsAfterStop) << stopped.err;
    for (const fs::path& section : standing)
      EXPECT_NE(std::find(sections.begin(), sections.end(), ReadFileBytes(section)), sections.end()) << section;
  }
}

// An edit whose steps left frames writes its output anew behind the longer section comment, after
// its last frame: a copy of some megabytes that a stop reaches at each block, and whose temporary
// file, should the program end there (SIGKILL, as a crash), is one of the output's, which the next
// run that writes the output removes.
TEST_F(UnattendedStop, AnEditStopsWithinOneBlockWhileItWritesItsOutputAnewForTheComment) {
  constexpr std::size_t kFrames = 8'000;
  const fs::path capture = Write("tagged.pcap", Pcap(kFrames, 1'400, 1, TunnelledTaggedFrame()));
  const fs::path out = home_.path() / "edited";
  const std::string task = SaveTask(Kind::EditWithExceptions, out);
  ASSERT_GT(fs::file_size(capture), 2 * kBytesAfterStop);

  const ProgramRun stopped = RunStopped({capture}, task, "bytes:1");
  ExpectStoppedWithin(stopped, out, kFrames + 1);
  EXPECT_EQ(RegularFilesBelow(out), std::vector<fs::path>{}) << stopped.err;

  fs::remove_all(out);
  const ProgramRun crashed = RunStopped({capture}, task, "bytes:1:kill");
  EXPECT_EQ(crashed.signal, SIGKILL) << crashed.err;
  const std::vector<fs::path> left = RegularFilesBelow(out);
  ASSERT_FALSE(left.empty()) << "the run was not ended in its rewrite\n" << crashed.err;
  // "<output>.vivuvidare-XXXXXX.tmp": the output's name is the first left's without that tail.
  const std::string first = left.front().string();
  const fs::path output = first.substr(0, first.size() - std::string_view(".vivuvidare-XXXXXX.tmp").size());
  EXPECT_FALSE(fs::exists(output));
  for (const fs::path& file : left) {
    const std::string name = file.filename().string();
    EXPECT_TRUE(name.starts_with(output.filename().string() + ".vivuvidare-") && name.ends_with(".tmp")) << name;
  }
  // The next run that writes the output removes what the crash left and puts the output in place.
  const ProgramRun next =
      RunProgram(VVD_CORVANE_PROGRAM, {capture.string(), task, "/autorun", "/exit"}, home_.path().string());
  EXPECT_EQ(next.signal, 0) << next.err;
  EXPECT_EQ(RegularFilesBelow(out), std::vector<fs::path>{output}) << next.err;
  if (fs::exists(output)) {
    EXPECT_EQ(FramesInPcapng(output), kFrames + 1);
  }
}

// A stop that comes once the outputs of a file are complete, as the last takes its name (after an
// edit wrote it anew for its comment, an anonymisation closed it, a separation copied its last
// section), ends the run without undoing them: they stand, whole, and the run names them as
// written before the stop instead of saying only that the task was aborted.
TEST_F(UnattendedStop, AStopAsTheLastOutputTakesItsNameNamesTheOutputsThatStand) {
  constexpr std::size_t kFrames = 2'000;
  const fs::path capture = Write("tagged.pcap", Pcap(kFrames, 100, 1, TunnelledTaggedFrame()));
  const fs::path sectioned = Write("sections.pcapng", SectionsFile(2, 100));
  struct Case {
    const char* name;
    Kind kind;
    const char* probe;
  };
  const Case cases[] = {{"edit, its comment written anew", Kind::EditWithExceptions, "outputs:1"},
                        {"edit", Kind::Edit, "outputs:1"},
                        {"anonymise", Kind::Anonymize, "outputs:1"},
                        {"separate", Kind::Separate, "outputs:2"}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = home_.path() / ("named" + std::to_string(++run));
    const ProgramRun stopped = RunStopped({c.kind == Kind::Separate ? sectioned : capture}, SaveTask(c.kind, out), c.probe);
    ExpectStoppedWithin(stopped, out);
    const std::vector<fs::path> standing = RegularFilesBelow(out);
    ASSERT_EQ(standing.size(), c.kind == Kind::Separate ? 2U : 1U) << stopped.err;
    for (const fs::path& file : standing) {
      EXPECT_EQ(FramesInPcapng(file), c.kind == Kind::Separate ? 100U : kFrames + 1);
      EXPECT_THAT(stopped.err, HasSubstr("\nWritten before the stop: \"" + file.string() + "\"\n")) << stopped.err;
    }
    if (c.kind == Kind::EditWithExceptions) {
      const WalkResult walked = WalkPcapng(ReadFileBytes(standing[0]));
      ASSERT_EQ(walked.sections.size(), 1U);
      ASSERT_EQ(walked.sections[0].comments.size(), 1U);
      EXPECT_THAT(walked.sections[0].comments[0], HasSubstr("Exceptions:\r\n - 1 frame kept its VLAN tags: inside a tunnel"));
    }
  }
}

}  // namespace
}  // namespace vvd::test
