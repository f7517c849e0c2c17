// What an unattended run ("corvane FILES TASK /autorun /exit") tells a script, for every task
// type, with task files saved by the real forms over captures the tests write (how a run stopped
// by SIGTERM or SIGINT ends, and what it leaves, is unattended_stop_test.cpp's):
//   - an input the readers refuse is a failed file, named on the task's line with the reader's
//     reason; the files beside it are judged by their own errors;
//   - damage is named per file with what the reader found and where;
//   - outputs that exist and are kept make the run end with 1 and are named;
//   - a file-size limit (`ulimit -f`) is a write error of every task, not the end of the program;
//   - standard error never shows the routine names our error texts carry for the log;
//   - what the walk of a folder on the line passes over (a subfolder it cannot read, a link that
//     leads to no file) is named, and fails the run only where the line names it itself;
//   - what an edit or an anonymisation left undone on purpose (frames that kept their VLAN tags,
//     whatever link carries them, payloads cut because a layer is not decoded) is a note on the
//     task's line: exit code 0; the edit's own lines in a section comment stay whole after a long
//     comment of the input, the tags behind a FabricPath header go, and the Juniper step names a
//     Juniper link type it does not read;
//   - an anonymisation with payloads kept keeps the right checksums of upper layers behind IPv6
//     extension headers right: exit code 0, no note;
//   - a kept replacement database cut short, also inside its first page, is named as damaged and
//     left as it is: exit code 1, no output.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "anonymization/extension_header_packets.h"
#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/extract/task_extract_form.h"
#include "desktop/forms/merge/task_merge_form.h"
#include "desktop/forms/separate/task_separation_form.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "loader/pcap_builder.h"
#include "loader/pcapng_builder.h"
#include "loader/sniffer_cap_builder.h"
#include "parser/frame_builder.h"
#include "support/child_process.h"
#include "support/regular_files.h"
#include "support/unreadable_files.h"
#include "tasks/pcapng_walker.h"

namespace vvd::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

constexpr std::uint32_t kSeconds = 1'700'000'000;

// A UDP frame of 10.0.0.1:40000 to 10.0.0.2:40001 (one conversation) with Payload bytes.
std::string UdpFrame(std::uint16_t id, std::size_t payload) {
  const Bytes bytes = FrameBuilder()
                          .ethernet()
                          .ipv4({.source = {10, 0, 0, 1}, .destination = {10, 0, 0, 2}, .identification = id})
                          .udp({.sourcePort = 40000, .destinationPort = 40001})
                          .payload(payload, static_cast<std::uint8_t>(id))
                          .build();
  return {bytes.begin(), bytes.end()};
}

// A frame with a VLAN tag (30) over a UDP packet.
Bytes TaggedFrame() {
  return FrameBuilder()
      .ethernet()
      .vlan({.id = 30})
      .ipv4()
      .udp({.sourcePort = 40000, .destinationPort = 40001})
      .payload(12, 9)
      .build();
}

// That frame inside a GRE tunnel: the edit's VLAN step leaves its tag, and says why.
Bytes TunnelledTaggedFrame() {
  Bytes gre = {0, 0, 0x65, 0x58};
  const Bytes tagged = TaggedFrame();
  gre.insert(gre.end(), tagged.begin(), tagged.end());
  return FrameBuilder().ethernet().ipv4().raw(RawSpec{.bytes = gre, .ipProtocol = 47}).build();
}

// A PCAP file of Frames frames of about a kilobyte each, a millisecond apart, from second Start.
std::string Pcap(std::size_t frames, std::size_t payload = 1'000, std::uint32_t start = kSeconds) {
  PcapBuilder pcap(PcapVariant::Standard, 1, 2, 4, 262'144);
  for (std::size_t i = 0; i < frames; ++i)
    pcap.add(start + static_cast<std::uint32_t>(i / 1'000), static_cast<std::uint32_t>(i % 1'000) * 1'000'000,
             UdpFrame(static_cast<std::uint16_t>(i), payload));
  return pcap.bytes();
}

// A PCAPng file of Sections sections of Frames frames each.
struct SectionedCapture {
  SectionedCapture(int sections, std::size_t frames) {
    for (int s = 0; s < sections; ++s) {
      builder.section();
      builder.interface(1, 65535, {PcapngBuilder::Text(2, "eth" + std::to_string(s))});
      for (std::size_t f = 0; f < frames; ++f)
        builder.enhanced(0, std::uint64_t{kSeconds} * 1'000'000 + static_cast<std::uint64_t>(s) * 1'000'000 + f,
                         UdpFrame(static_cast<std::uint16_t>(f), 1'000));
    }
  }
  PcapngBuilder builder;
};

// A PCAP file of a version no reader knows.
std::string UnknownVersionPcap() {
  PcapBuilder pcap(PcapVariant::Standard, 1, 1, 0);
  pcap.add(kSeconds, 0, UdpFrame(1, 100));
  return pcap.bytes();
}

// A Sniffer CAP file of a version its reader does not support.
std::string UnknownVersionCap() {
  CapHeader header;
  header.version = "004.001";
  SnifferCapBuilder cap(header);
  cap.add({.timestamp = 0, .bytes = UdpFrame(1, 100)});
  return cap.bytes();
}

// The line of standard error that begins with Prefix ("" when none).
std::string LineStartingWith(const std::string& text, const std::string& prefix) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(prefix, 0) == 0) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

enum class Kind { Anonymize, Edit, Extract, Merge, Separate };

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::Anonymize: return "anonymise";
    case Kind::Edit: return "edit";
    case Kind::Extract: return "extract";
    case Kind::Merge: return "merge";
    case Kind::Separate: return "separate";
  }
  return "";
}

class UnattendedRuns : public testing::Test {
protected:
  // A task of the kind saved by its form, writing into Folder (a merge into Folder/merged.pcapng);
  // the task file is named after the kind.
  std::string SaveTask(Kind kind, const fs::path& folder, const std::function<void(QWidget&)>& adjust = {}) {
    const std::string file = (home_.path() / (std::string(NameOf(kind)) + ".task")).string();
    const QString directory = QString::fromStdString(folder.string());
    const auto toFolder = [&directory](QWidget& form, const char* edit) {
      Find<QRadioButton>(&form, "RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
      Find<QLineEdit>(&form, edit)->setText(directory);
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
        if (adjust) adjust(form);
        EXPECT_TRUE(form.SaveSettings(file)) << form.LastError();
        break;
      }
      case Kind::Edit: {
        desktop::TFormTaskEdit form;
        toFolder(form, "LabeledEditOutputToAbsoluteDirectory");
        if (adjust) adjust(form);
        EXPECT_TRUE(form.SaveSettings(file));
        break;
      }
      case Kind::Separate: {
        desktop::TFormTaskSeparation form;
        toFolder(form, "LabeledEditOutputToAbsoluteDirectory");
        EXPECT_TRUE(form.SaveSettings(file));
        break;
      }
      case Kind::Extract: {
        desktop::TFormTaskExtract form;
        toFolder(form, "LabeledEditOutputToAbsoluteDirectory");
        EXPECT_TRUE(form.SaveSettings(file));
        break;
      }
      case Kind::Merge: {
        // The form takes an output only in a folder that exists.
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

  // FileSizeLimit: the largest file the program may write (`ulimit -f`), none: no limit.
  ProgramRun Run(std::vector<std::string> arguments, std::optional<std::uint64_t> fileSizeLimit = {}) {
    arguments.push_back("/autorun");
    arguments.push_back("/exit");
    return RunProgram(VVD_CORVANE_PROGRAM, arguments, home_.path().string(), fileSizeLimit);
  }

  // Run with the log written to Log ("/smartdebug LOG.sil"): the lines of the log page are there.
  ProgramRun RunLogged(const fs::path& log, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/smartdebug", log.string()});
    return Run(std::move(arguments));
  }

  ScopedHome home_;
  // The forms made here show no box; one would be recorded.
  ScriptedDialogs dialogs_;
};

// ---- An unreadable input is a named failure; each file is judged by its own errors ----

TEST_F(UnattendedRuns, AnInputTheReadersRefuseIsAFailedFileNamedWithTheReadersReason) {
  const fs::path good = Write("good.pcap", Pcap(20, 100));
  const fs::path oldPcap = Write("old.pcap", UnknownVersionPcap());
  const fs::path oldCap = Write("old.cap", UnknownVersionCap());
  const fs::path good2 = Write("good2.pcap", Pcap(10, 100));
  const std::vector<Kind> kinds = {Kind::Anonymize, Kind::Edit, Kind::Extract, Kind::Merge};
  std::vector<std::string> arguments = {good.string(), oldPcap.string(), oldCap.string(), good2.string()};
  for (const Kind kind : kinds) arguments.push_back(SaveTask(kind, home_.path() / (std::string("out-") + NameOf(kind))));
  const ProgramRun run = Run(arguments);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("Loader.")));
  EXPECT_THAT(run.err, Not(HasSubstr("(tTaskProcessor")));
  for (const Kind kind : kinds) {
    SCOPED_TRACE(NameOf(kind));
    const std::string line = LineStartingWith(run.err, "Task \"" + std::string(NameOf(kind)) + "\"");
    ASSERT_NE(line, "") << run.err;
    if (kind == Kind::Merge) {
      // The merge ends at the first file it cannot read: that one is named with its reason, once,
      // and so is the other file the readers refuse, with its own; every other file says why it
      // is not in an output: which file ended the merge, and that the output was not written. No
      // file "failed" without a reason.
      const std::size_t pcapAt = line.find("\"" + oldPcap.string() + "\" failed: Error: Unsupported PCAP version");
      const std::size_t capAt = line.find("\"" + oldCap.string() + "\" failed: Error: ");
      ASSERT_NE(pcapAt, std::string::npos) << line;
      ASSERT_NE(capAt, std::string::npos) << line;
      const fs::path named = pcapAt < capAt ? oldPcap : oldCap;
      const std::string output = (home_.path() / "out-merge" / "merged.pcapng").string();
      EXPECT_THAT(line, HasSubstr(": 0 of 4 files completed; ")) << line;
      EXPECT_EQ(Occurrences(line, "File: \"" + oldPcap.string() + "\""), 1U) << line;
      EXPECT_EQ(Occurrences(line, "File: \"" + oldCap.string() + "\""), 1U) << line;
      EXPECT_THAT(line, Not(HasSubstr("\"" + (named == oldPcap ? oldCap : oldPcap).string() +
                                      "\" failed: Error: not merged")))
          << line;
      EXPECT_EQ(Occurrences(line, "\" failed: Error: not merged: \"" + named.string() + "\" could not be read, output \"" +
                                      output + "\" not written"),
                2U)
          << line;
      EXPECT_EQ(Occurrences(line, "\" failed"), 4U) << line;
      EXPECT_EQ(Occurrences(line, "\" failed: Error: "), 4U) << line;
      EXPECT_FALSE(fs::exists(output));
      continue;
    }
    EXPECT_THAT(line, HasSubstr(": 2 of 4 files completed")) << line;
    EXPECT_THAT(line, HasSubstr("\"" + oldPcap.string() + "\" failed: Error: Unsupported PCAP version")) << line;
    EXPECT_THAT(line, HasSubstr("\"" + oldCap.string() + "\" failed: Error: ")) << line;
    EXPECT_THAT(line, Not(HasSubstr("\"" + good2.string() + "\""))) << line;
  }
}

// ---- Damage is named per file with the reader's text, in every task ----

TEST_F(UnattendedRuns, ADamagedInputIsNamedWithWhatTheReaderFoundWhere) {
  const std::string whole = Pcap(30, 100);
  const fs::path cut = Write("cut.pcap", whole.substr(0, whole.size() - 20));
  const SectionedCapture sectioned(2, 5);
  const std::string bytes = sectioned.builder.bytes();
  const fs::path cutSections = Write("cutsections.pcapng", bytes.substr(0, bytes.size() - 20));
  const std::vector<Kind> kinds = {Kind::Anonymize, Kind::Edit, Kind::Extract, Kind::Merge, Kind::Separate};
  std::vector<std::string> arguments = {cut.string(), cutSections.string()};
  for (const Kind kind : kinds) arguments.push_back(SaveTask(kind, home_.path() / (std::string("out-") + NameOf(kind))));
  const ProgramRun run = Run(arguments);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  for (const Kind kind : kinds) {
    SCOPED_TRACE(NameOf(kind));
    const std::string line = LineStartingWith(run.err, "Task \"" + std::string(NameOf(kind)) + "\"");
    // A separation has nothing to split in the PCAP file.
    EXPECT_THAT(line, HasSubstr(kind == Kind::Separate ? ": 1 of 2 files completed" : ": 0 of 2 files completed"))
        << line;
    for (const fs::path& input : {cut, cutSections}) {
      if (kind == Kind::Separate && input == cut) continue;
      EXPECT_THAT(line, HasSubstr(": Error: \"" + input.string() + "\": ")) << line;
      if (kind == Kind::Separate) continue;
      EXPECT_THAT(line, HasSubstr(": Error: \"" + input.string() + "\": frame ")) << line;
    }
    if (kind != Kind::Separate) {
      EXPECT_THAT(line, HasSubstr("truncated")) << line;
    }
  }
}

// A file done whose damage cost frames (a capture cut in its last frame, a second section of a
// version no reader knows) ended with a warning: the task's line does not count it as completed,
// the run ends with 1, and the log line that ends the file in every task says the same, with
// the damage, never "Completed processing file ... with 0 errors".
TEST_F(UnattendedRuns, AFileThatEndedWithAWarningIsSaidSoOnItsTaskLineAndOnTheLog) {
  const std::string whole = Pcap(30, 100);
  const fs::path cut = Write("cut.pcap", whole.substr(0, whole.size() - 20));
  PcapngBuilder builder;
  for (const int major : {1, 2}) {
    builder.section({}, static_cast<std::uint16_t>(major), 0);
    builder.interface(1, 65535, {});
    builder.enhanced(0, std::uint64_t{kSeconds + 100U * static_cast<std::uint32_t>(major)} * 1'000'000, UdpFrame(1, 100));
  }
  const fs::path newer = Write("newer-second-section.pcapng", builder.bytes());
  const std::vector<Kind> kinds = {Kind::Anonymize, Kind::Edit, Kind::Extract, Kind::Merge};
  std::vector<std::string> arguments = {cut.string(), newer.string()};
  for (const Kind kind : kinds) arguments.push_back(SaveTask(kind, home_.path() / (std::string("out-") + NameOf(kind))));
  const fs::path log = home_.path() / "run.sil";
  const ProgramRun run = RunLogged(log, arguments);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const std::string logged = ReadFileBytes(log);
  for (const Kind kind : kinds) {
    SCOPED_TRACE(NameOf(kind));
    const std::string line = LineStartingWith(run.err, "Task \"" + std::string(NameOf(kind)) + "\"");
    EXPECT_THAT(line, HasSubstr(": 0 of 2 files completed; ")) << run.err;
    EXPECT_THAT(line, HasSubstr("\"" + cut.string() + "\" ended with a warning: Error: \"" + cut.string() +
                                "\": frame 30 at offset "))
        << line;
    EXPECT_THAT(line, HasSubstr("\"" + newer.string() + "\" ended with a warning: Error: \"" + newer.string() +
                                "\": offset "))
        << line;
  }
  for (const fs::path& input : {cut, newer}) {
    SCOPED_TRACE(input.string());
    EXPECT_EQ(Occurrences(logged, "Ended processing file \"" + input.string() + "\" with a warning: Error: \"" +
                                      input.string() + "\": "),
              kinds.size())
        << logged;
    EXPECT_EQ(Occurrences(logged, "Completed processing file \"" + input.string() + "\""), 0U) << logged;
  }
}

// The scan before the run says on standard error, once per file, what damage it met, in the
// texts of the tasks: also damage that costs no frame, which no task line names. That is no
// failure of its own: the exit code is the tasks' (0 when every file completed, 1 when damage
// cost frames, as the task line says again).
TEST_F(UnattendedRuns, DamageTheScanMeetsIsNamedOnStandardErrorOnceWithoutFailingTheRun) {
  // The second record's original length is 0: its frame is kept whole, with a warning.
  PcapBuilder pcap(PcapVariant::Standard, 1, 2, 4, 262'144);
  for (std::uint16_t i = 0; i < 3; ++i)
    pcap.add({.seconds = kSeconds + i, .bytes = UdpFrame(i, 100), .wireLength = i == 1 ? std::optional<std::uint32_t>(0) : std::nullopt});
  const fs::path wire = Write("wire.pcap", pcap.bytes());
  const std::string whole = Pcap(30, 100, kSeconds + 100);
  const fs::path cut = Write("cut.pcap", whole.substr(0, whole.size() - 20));
  const std::string wireLine = "Warning: \"" + wire.string() + "\": frame 2 at offset ";
  const std::string cutLine = "Error: \"" + cut.string() + "\": frame 30 at offset ";

  const std::string edit = SaveTask(Kind::Edit, home_.path() / "edited");
  const ProgramRun kept = Run({wire.string(), edit});
  EXPECT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_THAT(LineStartingWith(kept.err, wireLine), HasSubstr("; frame kept whole")) << kept.err;
  EXPECT_EQ(Occurrences(kept.err, wireLine), 1U) << kept.err;
  EXPECT_THAT(LineStartingWith(kept.err, "Task \"edit\""), HasSubstr(": 1 of 1 files completed")) << kept.err;

  const ProgramRun lost = Run({cut.string(), SaveTask(Kind::Edit, home_.path() / "edited-again")});
  EXPECT_EQ(lost.exitCode, 1) << lost.err;
  EXPECT_THAT(LineStartingWith(lost.err, cutLine), HasSubstr(": truncated: ")) << lost.err;
  const std::string task = LineStartingWith(lost.err, "Task \"edit\"");
  EXPECT_THAT(task, HasSubstr(": 0 of 1 files completed")) << lost.err;
  EXPECT_THAT(task, HasSubstr(": " + cutLine)) << lost.err;
  // Once by the scan, on a line of its own, and once on the task's line.
  EXPECT_EQ(Occurrences(lost.err, cutLine), 2U) << lost.err;
}

// ---- An input that gives no frame and an error leaves no output ----

TEST_F(UnattendedRuns, AnInputCutInsideItsSectionHeaderLeavesNoOutputInAnyTask) {
  // 40 bytes: more than the list's smallest file, less than the section header (with its options).
  PcapngBuilder builder;
  builder.section({PcapngBuilder::Text(1, "a section comment of some length")});
  builder.interface(1);
  const fs::path cut = Write("cut.pcapng", builder.bytes().substr(0, 40));
  const std::vector<Kind> kinds = {Kind::Anonymize, Kind::Edit, Kind::Extract, Kind::Merge, Kind::Separate};
  std::vector<std::string> arguments = {cut.string()};
  for (const Kind kind : kinds) arguments.push_back(SaveTask(kind, home_.path() / (std::string("out-") + NameOf(kind))));
  const ProgramRun run = Run(arguments);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  for (const Kind kind : kinds) {
    SCOPED_TRACE(NameOf(kind));
    EXPECT_EQ(RegularFilesBelow(home_.path() / (std::string("out-") + NameOf(kind))), std::vector<fs::path>{});
    const std::string line = LineStartingWith(run.err, "Task \"" + std::string(NameOf(kind)) + "\"");
    if (kind == Kind::Anonymize || kind == Kind::Edit) {
      // The file failed: what the reader found, and that nothing was written.
      EXPECT_THAT(line, HasSubstr(": 0 of 1 files completed; \"" + cut.string() + "\" failed: Error: \"" +
                                  cut.string() + "\": offset 0: truncated: "))
          << line;
      EXPECT_THAT(line, HasSubstr("; no frame could be read, nothing written")) << line;
    }
    if (kind == Kind::Merge) {
      EXPECT_THAT(line, HasSubstr("no frame could be read, nothing written")) << line;
    }
  }
}

// ---- What a walk of the line's folders passes over, and what the line names ----

// A link that leads to no file, met by the walk of a folder the line names, is named on standard
// error with the system's reason, as a subfolder the walk cannot read is, and like that folder
// it is no problem of the line: the files the walk found run, and the run ends with 0. A link
// the line names itself is a capture of the line that was not added: named why, exit code 1.
TEST_F(UnattendedRuns, ALinkThatLeadsToNoFileIsNamedAndFailsTheRunOnlyWhenTheLineNamesIt) {
  const fs::path good = Write("walk/good.pcap", Pcap(20, 100));
  Write("walk/closed/inner.pcap", Pcap(20, 100));
  const fs::path folder = good.parent_path();
  const std::string loop = (folder / "loop.pcap").string();
  const std::string gone = (folder / "gone.pcap").string();
  fs::create_symlink("loop.pcap", loop);
  fs::create_symlink("missing.pcap", gone);
  const std::string loopLine = "Cannot follow link \"" + loop + "\": Too many levels of symbolic links, ignoring\n";
  ProgramRun walked;
  {
    ScopedUnreadable unreadable({folder / "closed"});
    if (!unreadable.Active()) GTEST_SKIP() << unreadable.Why();
    walked = Run({folder.string(), SaveTask(Kind::Edit, home_.path() / "walked")});
  }
  EXPECT_EQ(walked.exitCode, 0) << walked.err;
  EXPECT_THAT(walked.err, HasSubstr(loopLine));
  EXPECT_THAT(walked.err, HasSubstr("Cannot follow link \"" + gone + "\": No such file or directory, ignoring\n"));
  EXPECT_THAT(walked.err, HasSubstr("Cannot read folder \"" + (folder / "closed").string() +
                                    "/\": Permission denied, ignoring\n"));
  EXPECT_THAT(walked.err, HasSubstr("Task \"edit\": 1 of 1 files completed\n"));

  const ProgramRun named = Run({good.string(), loop, SaveTask(Kind::Edit, home_.path() / "named")});
  EXPECT_EQ(named.exitCode, 1) << named.err;
  EXPECT_THAT(named.err, HasSubstr(loopLine));
  EXPECT_THAT(named.err, HasSubstr("Error: the capture file \"" + loop +
                                   "\" named on the command line was not added: Too many levels of symbolic links\n"));
  EXPECT_THAT(named.err, HasSubstr("Task \"edit\": 1 of 1 files completed\n"));
}

// ---- Nothing written is never "completed" ----

TEST_F(UnattendedRuns, OutputsThatExistAndAreKeptEndTheRunWithOneAndAreNamed) {
  const SectionedCapture sectioned(2, 3);
  const fs::path input = Write("two.pcapng", sectioned.builder.bytes());
  const fs::path out = home_.path() / "sections";
  const std::string task = SaveTask(Kind::Separate, out);
  const ProgramRun first = Run({input.string(), task});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::vector<fs::path> outputs = RegularFilesBelow(out);
  ASSERT_EQ(outputs.size(), 2U);
  for (const fs::path& output : outputs) std::ofstream(output, std::ios::trunc) << "earlier";

  const ProgramRun again = Run({input.string(), task});
  EXPECT_EQ(again.exitCode, 1) << again.err;
  const std::string line = LineStartingWith(again.err, "Task \"separate\"");
  EXPECT_THAT(line, HasSubstr(": 0 of 1 files completed; \"" + input.string() + "\" aborted: Warning: output file "
                              "exists, section not written: \"" + outputs[0].string() + "\" (and 1 more section)"))
      << again.err;
  for (const fs::path& output : outputs) EXPECT_EQ(ReadFileBytes(output), "earlier");

  // An edit refuses an output that exists: said without the routine that refused it.
  const fs::path small = Write("small.pcap", Pcap(3, 100));
  const fs::path edited = home_.path() / "edited";
  const std::string edit = SaveTask(Kind::Edit, edited);
  ASSERT_EQ(Run({small.string(), edit}).exitCode, 0);
  const std::vector<fs::path> editOutputs = RegularFilesBelow(edited);
  ASSERT_EQ(editOutputs.size(), 1U);
  const ProgramRun refused = Run({small.string(), edit});
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("Error: output file exists already: \"" + editOutputs[0].string() + "\"\n"));
  EXPECT_THAT(refused.err, Not(HasSubstr("(tTaskProcessorEdit.Execute)")));
}

// ---- A file-size limit is a write error ----

// Under a file-size limit (`ulimit -f`, met as a shell starts the program: the file-size signal
// at its default action) every task's output that grows beyond it is a write error: named on
// the task's line with the system's reason, nothing of it under its name or a temporary one,
// and the run ends with 1, not by the signal.
TEST_F(UnattendedRuns, AFileSizeLimitIsAWriteErrorOfEveryTask) {
  // Every output is above the limit: about 20 MB of each input (anonymised, payloads cut, about
  // 2 MB), a section about 5 MB; the task files the program writes at start are far below it.
  constexpr std::uint64_t kLimit = 512 * 1024;
  const fs::path capture = Write("big.pcap", Pcap(20'000));
  const SectionedCapture sectioned(2, 5'000);
  const fs::path multi = Write("sections.pcapng", sectioned.builder.bytes());
  const std::vector<Kind> kinds = {Kind::Anonymize, Kind::Edit, Kind::Extract, Kind::Merge, Kind::Separate};
  std::vector<std::string> arguments = {capture.string(), multi.string()};
  const fs::path out = home_.path() / "limited";
  for (const Kind kind : kinds) arguments.push_back(SaveTask(kind, out / NameOf(kind)));
  const ProgramRun run = Run(arguments, kLimit);
  EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal << "\n" << run.err;
  EXPECT_EQ(run.exitCode, 1) << run.err;
  for (const Kind kind : kinds) {
    SCOPED_TRACE(NameOf(kind));
    const std::string line = LineStartingWith(run.err, "Task \"" + std::string(NameOf(kind)) + "\"");
    EXPECT_THAT(line, HasSubstr("File too large")) << run.err;
    EXPECT_THAT(line, HasSubstr(out.string() + "/" + NameOf(kind) + "/")) << "the output is named\n" << run.err;
  }
  // Each refused output is said where it failed and where its task ended, not frame by frame.
  EXPECT_LE(Occurrences(run.err, "File too large"), 20U) << run.err;
  EXPECT_EQ(RegularFilesBelow(out), std::vector<fs::path>{});
}

// ---- Extraction's write errors name the output, the reason and the right input ----

TEST_F(UnattendedRuns, AnExtractionOntoExistingOutputsSaysSoOncePerOutput) {
  // b's frames come first in time although b is named second: the output's first frame, the
  // one that meets the existing file, is b's first.
  const fs::path a = Write("a.pcap", Pcap(40, 100, kSeconds + 60));
  const fs::path b = Write("b.pcap", Pcap(50, 100));
  const fs::path out = home_.path() / "extracted";
  const std::string task = SaveTask(Kind::Extract, out);
  ASSERT_EQ(Run({a.string(), b.string(), task}).exitCode, 0);
  const std::vector<fs::path> outputs = RegularFilesBelow(out);
  ASSERT_EQ(outputs.size(), 1U);  // one conversation in both files

  const ProgramRun again = Run({a.string(), b.string(), task});
  EXPECT_EQ(again.exitCode, 1) << again.err;
  // One question for the output: it and the reason first, then the input frame it came from,
  // named once.
  EXPECT_EQ(LineStartingWith(again.err, "Error"), "Error: output file \"" + outputs[0].string() +
                                                     "\" could not be created: File exists. Frame 1 of \"" +
                                                     b.string() + "\"")
      << again.err;
  EXPECT_EQ(Occurrences(again.err, "could not be created"), 2U) << again.err;  // the question and the task's line
}

// ---- An edit or an anonymisation that left frames undone says so, as a note ----

// Double-tagged PPPoE frames (no parser decodes PPPoE), one tagged frame inside a GRE tunnel, and
// a capture of the BSD loopback link (link type 0, which no parser decodes).
TEST_F(UnattendedRuns, FramesLeftUndoneAreNotesOnTheTaskLineAndTheRunEndsWithZero) {
  const Bytes ip = FrameBuilder().ipv4().udp({.sourcePort = 40000, .destinationPort = 40001}).payload(30, 7).build();
  Bytes pppoe = {0x11, 0x00, 0x12, 0x34, 0x00, static_cast<std::uint8_t>(ip.size() + 2), 0x00, 0x21};
  pppoe.insert(pppoe.end(), ip.begin(), ip.end());
  const Bytes qinq = FrameBuilder()
                         .ethernet()
                         .vlan({.id = 10, .tpid = 0x88A8})
                         .vlan({.id = 20})
                         .raw(RawSpec{.bytes = pppoe, .etherType = 0x8864})
                         .build();
  const Bytes tunnelled = TunnelledTaggedFrame();
  PcapBuilder tagged(PcapVariant::Standard, 1);
  for (std::uint32_t i = 0; i < 4; ++i) tagged.add(kSeconds, i * 1'000, std::string(qinq.begin(), qinq.end()));
  tagged.add(kSeconds, 5'000, std::string(tunnelled.begin(), tunnelled.end()));
  const fs::path qinqFile = Write("qinq.pcap", tagged.bytes());
  PcapBuilder loopback(PcapVariant::Standard, 0);
  for (std::uint32_t i = 0; i < 3; ++i)
    loopback.add(kSeconds + 60, i * 1'000, std::string("\x02\x00\x00\x00", 4) + std::string(ip.begin(), ip.end()));
  const fs::path loopbackFile = Write("loopback.pcap", loopback.bytes());

  const fs::path edited = home_.path() / "out-edit";
  const std::string edit = SaveTask(Kind::Edit, edited, [](QWidget& form) {
    Find<QCheckBox>(&form, "CheckBoxRemoveVLANs")->setChecked(true);
    Find<QCheckBox>(&form, "CheckBoxAddSHBComment")->setChecked(true);
  });
  const std::string anonymise = SaveTask(Kind::Anonymize, home_.path() / "out-anonymise");
  const ProgramRun run = Run({qinqFile.string(), loopbackFile.string(), edit, anonymise});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(LineStartingWith(run.err, "Task \"edit\""),
            "Task \"edit\": 2 of 2 files completed; \"" + qinqFile.string() +
                "\" note: 1 frame kept its VLAN tags: inside a tunnel")
      << run.err;
  EXPECT_EQ(LineStartingWith(run.err, "Task \"anonymise\""),
            "Task \"anonymise\": 2 of 2 files completed; \"" + qinqFile.string() +
                "\" note: ether type 0x8864 not decoded: 4 frames written without payload; \"" + loopbackFile.string() +
                "\" note: link type 0 not decoded: 3 frames written without payload")
      << run.err;

  // The tags are gone from the PPPoE frames; the comment says which frame kept its tags.
  const std::vector<fs::path> outputs = RegularFilesBelow(edited);
  ASSERT_EQ(outputs.size(), 2U);
  const fs::path editedQinq = outputs[0].filename().string().rfind("qinq", 0) == 0 ? outputs[0] : outputs[1];
  const WalkResult walked = WalkPcapng(ReadFileBytes(editedQinq));
  ASSERT_EQ(walked.error, "");
  ASSERT_EQ(walked.sections.size(), 1U);
  ASSERT_EQ(walked.sections[0].comments.size(), 1U);
  EXPECT_THAT(walked.sections[0].comments[0],
              HasSubstr(" - Removing all VLAN headers\r\nExceptions:\r\n - 1 frame kept its VLAN tags: inside a tunnel\r\n"));
  if (HaveTshark()) {
    const ProgramRun peer = RunProgram("/usr/bin/tshark", {"-n", "-r", editedQinq.string(), "-T", "fields", "-e", "frame.protocols"});
    EXPECT_EQ(peer.out, "eth:ethertype:pppoes:ppp:ip:udp:data\neth:ethertype:pppoes:ppp:ip:udp:data\n"
                            "eth:ethertype:pppoes:ppp:ip:udp:data\neth:ethertype:pppoes:ppp:ip:udp:data\n"
                            "eth:ethertype:ip:gre:eth:ethertype:vlan:ethertype:ip:udp:data\n");
  }
}

// Whatever link carries them, the frames an edit step left are notes: tags in the mirror of
// ERSPAN type I (no header of its own after GRE, no outer tag) stay inside their tunnel, MPLS
// shims on a PPP link and in a PPPoE session go (the PPP protocol then names IPv4, the session's
// length counts them no more), a pseudowire's shims inside a GRE tunnel stay (the MPLS step
// removes no tunnel around them), and a Token Ring frame, which no parse of the edit decodes, is
// written as it was. The section comment lists the notes.
TEST_F(UnattendedRuns, EditNotesOnEveryLinkAreOnTheTaskLineAndInTheComment) {
  const Bytes ip = FrameBuilder().ipv4().udp({.sourcePort = 40000, .destinationPort = 40001}).payload(12, 7).build();
  const Bytes mirror = TaggedFrame();
  Bytes gre = {0, 0, 0x88, 0xBE};
  gre.insert(gre.end(), mirror.begin(), mirror.end());
  const Bytes erspan = FrameBuilder().ethernet().ipv4().raw(RawSpec{.bytes = gre, .ipProtocol = 47}).build();
  Bytes ppp = {0xFF, 0x03, 0x02, 0x81, 0x00, 0x01, 0x01, 0x40};
  ppp.insert(ppp.end(), ip.begin(), ip.end());
  Bytes ring = {0x10, 0x40, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00};
  ring.insert(ring.end(), ip.begin(), ip.end());
  const auto pppoeLength = static_cast<std::uint8_t>(2 + 4 + ip.size());
  Bytes pppoe = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 0x88, 0x64, 0x11, 0x00, 0x12, 0x34, 0x00, pppoeLength,
                 0x02, 0x81, 0x00, 0x01, 0x01, 0x40};
  pppoe.insert(pppoe.end(), ip.begin(), ip.end());
  Bytes pseudowireInGRE = {0, 0, 0x88, 0x47, 0x00, 0x01, 0x01, 0x40, 0, 0, 0, 0};
  const Bytes carried =
      FrameBuilder().ethernet().ipv4().udp({.sourcePort = 40000, .destinationPort = 40001}).payload(12, 9).build();
  pseudowireInGRE.insert(pseudowireInGRE.end(), carried.begin(), carried.end());
  const Bytes greMPLS = FrameBuilder().ethernet().ipv4().raw(RawSpec{.bytes = pseudowireInGRE, .ipProtocol = 47}).build();
  const auto capture = [&](const char* name, std::uint32_t linkType, std::uint32_t second, const Bytes& frame,
                           int count) {
    PcapBuilder pcap(PcapVariant::Standard, linkType);
    for (int i = 0; i < count; ++i)
      pcap.add(kSeconds + second, static_cast<std::uint32_t>(i) * 1'000, std::string(frame.begin(), frame.end()));
    return Write(name, pcap.bytes());
  };
  const fs::path erspanFile = capture("erspan.pcap", 1, 0, erspan, 2);
  const fs::path pppFile = capture("ppp.pcap", 9, 60, ppp, 3);
  const fs::path ringFile = capture("ring.pcap", 6, 120, ring, 1);
  PcapBuilder sessions(PcapVariant::Standard, 1);
  sessions.add(kSeconds + 180, 0, std::string(pppoe.begin(), pppoe.end()));
  sessions.add(kSeconds + 180, 1'000, std::string(greMPLS.begin(), greMPLS.end()));
  const fs::path pppoeFile = Write("pppoe.pcap", sessions.bytes());

  const fs::path edited = home_.path() / "out-edit";
  const std::string edit = SaveTask(Kind::Edit, edited, [](QWidget& form) {
    Find<QCheckBox>(&form, "CheckBoxRemoveVLANs")->setChecked(true);
    Find<QCheckBox>(&form, "CheckBoxRemoveMPLSShims")->setChecked(true);
    Find<QCheckBox>(&form, "CheckBoxAddSHBComment")->setChecked(true);
  });
  const ProgramRun run = Run({erspanFile.string(), pppFile.string(), ringFile.string(), pppoeFile.string(), edit});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(LineStartingWith(run.err, "Task \"edit\""),
            "Task \"edit\": 4 of 4 files completed; \"" + erspanFile.string() +
                "\" note: 2 frames kept their VLAN tags: inside a tunnel; \"" + ringFile.string() +
                "\" note: link type 6 not decoded: 1 frame written as it was; \"" + pppoeFile.string() +
                "\" note: 1 frame kept its MPLS shims: inside a tunnel")
      << run.err;

  const std::vector<fs::path> outputs = RegularFilesBelow(edited);
  ASSERT_EQ(outputs.size(), 4U);
  const auto output = [&](const std::string& stem) {
    for (const fs::path& path : outputs)
      if (path.filename().string().rfind(stem, 0) == 0) return path;
    return fs::path();
  };
  const WalkResult walked = WalkPcapng(ReadFileBytes(output("erspan")));
  ASSERT_EQ(walked.error, "");
  ASSERT_EQ(walked.sections.size(), 1U);
  ASSERT_EQ(walked.sections[0].comments.size(), 1U);
  EXPECT_THAT(walked.sections[0].comments[0],
              HasSubstr(" - Removing all VLAN headers\r\n - Removing MPLS shims\r\nExceptions:\r\n"
                        " - 2 frames kept their VLAN tags: inside a tunnel\r\n"));
  if (HaveTshark()) {
    const ProgramRun peer =
        RunProgram("/usr/bin/tshark", {"-n", "-r", output("ppp").string(), "-T", "fields", "-e", "frame.protocols"});
    EXPECT_EQ(peer.out, "ppp:ip:udp:data\nppp:ip:udp:data\nppp:ip:udp:data\n");
    const ProgramRun sessionsPeer =
        RunProgram("/usr/bin/tshark", {"-n", "-r", output("pppoe").string(), "-T", "fields", "-e", "frame.protocols"});
    EXPECT_EQ(sessionsPeer.out,
              "eth:ethertype:pppoes:ppp:ip:udp:data\neth:ethertype:ip:gre:mpls:pwethheuristic:pwethcw:eth:ethertype:ip:udp:"
              "data\n");
  }
}

// An input whose section comment fills nearly all of an option (65,500 bytes), edited with
// "Remove VLAN tags" and the comment: the edit's own lines (the steps and the frame a step left)
// stay whole and the input's comment is cut before them. Tags behind a Cisco FabricPath header
// (ether type 0x8903, then the customer's frame) go like any other, and tshark finds none left.
// The Juniper step alone names a Juniper link type it does not read (137, ATM1), as every step
// that looks into frames does. Notes on the task's line, exit code 0.
TEST_F(UnattendedRuns, TheEditsOwnLinesStayWholeFabricPathTagsGoAndTheJuniperStepNamesWhatItCannotRead) {
  const Bytes macs = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1};
  const Bytes customer = TaggedFrame();
  // The FabricPath header: the outer addresses, the ether type, the forwarding tag and the time
  // to live; the frame check sequence covers it all (tshark takes the last four bytes for it).
  Bytes fabricPath = macs;
  fabricPath.insert(fabricPath.end(), {0x89, 0x03, 0x00, 0x41});
  fabricPath.insert(fabricPath.end(), customer.begin(), customer.end());
  const std::uint32_t crc = Crc32(fabricPath);
  for (int i = 0; i < 4; ++i) fabricPath.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  PcapBuilder fabric(PcapVariant::Standard, 1);
  for (std::uint32_t i = 0; i < 3; ++i) fabric.add(kSeconds, i * 1'000, std::string(fabricPath.begin(), fabricPath.end()));
  const fs::path fabricFile = Write("fabricpath.pcap", fabric.bytes());

  const Bytes tunnelled = TunnelledTaggedFrame();
  const std::string inputComment(65'500, 'c');
  PcapngBuilder commented;
  commented.section({PcapngBuilder::Text(1, inputComment)});
  commented.interface(1);
  commented.enhanced(0, std::uint64_t{kSeconds + 60} * 1'000'000, UdpFrame(1, 100));
  commented.enhanced(0, std::uint64_t{kSeconds + 60} * 1'000'000 + 1, std::string(tunnelled.begin(), tunnelled.end()));
  const fs::path commentedFile = Write("commented.pcapng", commented.bytes());

  const fs::path edited = home_.path() / "out-vlan";
  const ProgramRun run = Run({fabricFile.string(), commentedFile.string(), SaveTask(Kind::Edit, edited, [](QWidget& form) {
                                Find<QCheckBox>(&form, "CheckBoxRemoveVLANs")->setChecked(true);
                                Find<QCheckBox>(&form, "CheckBoxAddSHBComment")->setChecked(true);
                              })});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string note = "1 frame kept its VLAN tags: inside a tunnel";
  EXPECT_EQ(LineStartingWith(run.err, "Task \"edit\""),
            "Task \"edit\": 2 of 2 files completed; \"" + commentedFile.string() + "\" note: " + note)
      << run.err;
  const std::vector<fs::path> outputs = RegularFilesBelow(edited);
  ASSERT_EQ(outputs.size(), 2U);
  const fs::path fabricOutput = outputs[0].filename().string().rfind("fabricpath", 0) == 0 ? outputs[0] : outputs[1];
  const fs::path commentedOutput = fabricOutput == outputs[0] ? outputs[1] : outputs[0];

  const WalkResult walked = WalkPcapng(ReadFileBytes(commentedOutput));
  ASSERT_EQ(walked.error, "");
  ASSERT_EQ(walked.sections.size(), 1U);
  ASSERT_EQ(walked.sections[0].comments.size(), 1U);
  const std::string& comment = walked.sections[0].comments[0];
  EXPECT_LE(comment.size(), 65'535U);
  const std::string tail = "\r\n[Comment cut here: a section comment holds at most 65,535 bytes]\r\nCorvane v";
  const std::size_t cut = comment.find(tail);
  ASSERT_NE(cut, std::string::npos) << comment.substr(65'400);
  EXPECT_EQ(comment.substr(0, cut), inputComment.substr(0, cut));
  EXPECT_TRUE(comment.ends_with(" performed the following editing steps:\r\n - Removing all VLAN headers\r\n"
                                "Exceptions:\r\n - " + note + "\r\n"))
      << comment.substr(cut);
  if (HaveTshark()) {
    const ProgramRun peer =
        RunProgram("/usr/bin/tshark", {"-n", "-r", fabricOutput.string(), "-T", "fields", "-e", "frame.protocols", "-e", "vlan.id"});
    EXPECT_EQ(peer.out, "eth:cfp:eth:ethertype:ip:udp:data\t\neth:cfp:eth:ethertype:ip:udp:data\t\n"
                        "eth:cfp:eth:ethertype:ip:udp:data\t\n");
    const ProgramRun comments = RunProgram("/usr/bin/capinfos", {"-k", commentedOutput.string()});
    EXPECT_THAT(comments.out, HasSubstr("Exceptions:")) << comments.out.substr(0, 200);
  }
  const WalkResult fabricWalked = WalkPcapng(ReadFileBytes(fabricOutput));
  ASSERT_EQ(fabricWalked.sections.size(), 1U);
  ASSERT_EQ(fabricWalked.sections[0].comments.size(), 1U);
  EXPECT_THAT(fabricWalked.sections[0].comments[0], Not(HasSubstr("Exceptions:")));

  // Juniper ATM1 frames (link type 137) edited by the Juniper step alone.
  const Bytes ip = FrameBuilder().ipv4().udp({.sourcePort = 40000, .destinationPort = 40001}).payload(12, 7).build();
  Bytes atm = {0x4D, 0x47, 0x43, 0x81, 0x00, 0x00};
  atm.insert(atm.end(), ip.begin(), ip.end());
  PcapBuilder juniper(PcapVariant::Standard, 137);
  for (std::uint32_t i = 0; i < 3; ++i) juniper.add(kSeconds + 120, i * 1'000, std::string(atm.begin(), atm.end()));
  const fs::path juniperFile = Write("atm.pcap", juniper.bytes());
  const ProgramRun alone = Run({juniperFile.string(), SaveTask(Kind::Edit, home_.path() / "out-juniper", [](QWidget& form) {
                                  Find<QCheckBox>(&form, "CheckBoxRemoveJuniperHeader")->setChecked(true);
                                })});
  EXPECT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_EQ(LineStartingWith(alone.err, "Task \"edit\""),
            "Task \"edit\": 1 of 1 files completed; \"" + juniperFile.string() +
                "\" note: link type 137 not decoded: 3 frames written as they were")
      << alone.err;
}

// Changes the anonymisation form's state (for SaveTask's Adjust).
std::function<void(QWidget&)> AnonymizeState(const std::function<void(desktop::anon::AnonFormState&)>& change) {
  return [change](QWidget& widget) {
    auto& form = dynamic_cast<desktop::TFormTaskAnonymize&>(widget);
    desktop::anon::AnonFormState state = form.State();
    change(state);
    form.setState(state);
  };
}

// With payloads kept ("truncate unknown payload" off), an MLDv2 report after a hop-by-hop
// header, UDP after a routing header with a segment left and TCP after a home-address option
// keep their right checksums right while the addresses around them are replaced: the run ends
// with 0 and no note.
TEST_F(UnattendedRuns, PayloadsKeptKeepTheRightChecksumsBehindExtensionHeaders) {
  using namespace packets;
  const std::vector<Packet> packets = {
      IPv6Packet(kHopByHop, HopByHop(kICMPv6), kICMPv6, MLDv2Report(), {}, {}, kMLDRouters),
      IPv6Packet(kRouting, Routing(kUDP, 0, 1, {kFinal}), kUDP, UDPDatagram(), {}, 8),
      IPv6Packet(kDestinationOptions, HomeAddressOption(kTCP, kFinal), kTCP, TCPSegment(), 8)};
  PcapBuilder pcap(PcapVariant::Standard, 1);
  for (std::size_t i = 0; i < packets.size(); ++i)
    pcap.add(kSeconds, static_cast<std::uint32_t>(i) * 1'000, std::string(packets[i].frame.begin(), packets[i].frame.end()));
  const fs::path input = Write("ext.pcap", pcap.bytes());
  const fs::path folder = home_.path() / "out-payloads";
  const std::string task = SaveTask(Kind::Anonymize, folder, AnonymizeState([](desktop::anon::AnonFormState& state) {
    state.at("CheckboxGeneralActionPacketTruncateUnknownPayload").Checked = false;
  }));
  const ProgramRun run = Run({input.string(), task});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(LineStartingWith(run.err, "Task \"anonymise\""), "Task \"anonymise\": 1 of 1 files completed") << run.err;
  const std::vector<fs::path> outputs = RegularFilesBelow(folder);
  ASSERT_EQ(outputs.size(), 1U);
  const WalkResult walked = WalkPcapng(ReadFileBytes(outputs[0]));
  ASSERT_EQ(walked.error, "");
  ASSERT_EQ(walked.sections.size(), 1U);
  ASSERT_EQ(walked.sections[0].packets.size(), packets.size());
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const std::string& data = walked.sections[0].packets[i].data;
    const Bytes out(data.begin(), data.end());
    EXPECT_NE(Slice(out, 14 + 8, 16), B(kSource)) << i;
    EXPECT_TRUE(RightIn(out, packets[i])) << i;
  }
  if (HaveTshark()) {
    const ProgramRun peer = RunProgram("/usr/bin/tshark", {"-n", "-r", outputs[0].string(), "-o", "tcp.check_checksum:TRUE",
                                                           "-o", "udp.check_checksum:TRUE", "-T", "fields", "-E", "separator=/s",
                                                           "-e", "tcp.checksum.status", "-e", "udp.checksum.status", "-e",
                                                           "icmpv6.checksum.status"});
    std::string verdicts;
    for (const char c : peer.out)
      if (c != ' ') verdicts += c;
    EXPECT_EQ(verdicts, "1\n1\n1\n");
  }
}

// A kept replacement database cut inside its first page fails as soon as it is opened; it is
// named as damaged all the same, left as it is, and nothing is written.
TEST_F(UnattendedRuns, AKeptReplacementDatabaseCutInsideItsFirstPageIsNamedAsDamagedAndLeftAsItIs) {
  const fs::path input = Write("one.pcap", Pcap(3, 100));
  const fs::path folder = home_.path() / "out-kept";
  const std::string task = SaveTask(Kind::Anonymize, folder, AnonymizeState([](desktop::anon::AnonFormState& state) {
    for (const char* box : {"CheckBoxUseDiskBasedDatabaseFile", "CheckBoxKeepDatabaseFileAfterFinish"}) {
      state.at(box).Checked = true;
      state.at(box).Enabled = true;
    }
    state.at("CheckBoxWipeDatabaseOnJobStart").Checked = false;
  }));
  const fs::path database = fs::path(task).replace_extension(".rdb");
  const ProgramRun first = Run({input.string(), task});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_TRUE(fs::exists(database));
  fs::remove_all(folder);
  fs::resize_file(database, 1000);
  const std::string before = ReadFileBytes(database);
  const ProgramRun run = Run({input.string(), task});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("The kept replacement database \"" + database.string() + "\" is damaged: "));
  EXPECT_THAT(run.err, HasSubstr("; it was not used and is left as it is"));
  EXPECT_EQ(ReadFileBytes(database), before);
  EXPECT_FALSE(fs::exists(folder) && !RegularFilesBelow(folder).empty());
}

// ---- An extracted conversation is named after the sender of its first frame ----

TEST_F(UnattendedRuns, AnExtractedConversationIsNamedAfterItsFirstSender) {
  // The client at the higher address opens the session (tshark's address A).
  PcapBuilder pcap(PcapVariant::Standard, 1, 2, 4, 262'144);
  const auto segment = [](bool fromClient, std::uint16_t flags) {
    const IPv4Bytes client{172, 16, 17, 102};
    const IPv4Bytes server{172, 16, 16, 107};
    const Bytes bytes = FrameBuilder()
                            .ethernet()
                            .ipv4({.source = fromClient ? client : server, .destination = fromClient ? server : client})
                            .tcp({.sourcePort = static_cast<std::uint16_t>(fromClient ? 40282 : 9300),
                                  .destinationPort = static_cast<std::uint16_t>(fromClient ? 9300 : 40282),
                                  .flags = flags})
                            .build();
    return std::string(bytes.begin(), bytes.end());
  };
  pcap.add(kSeconds, 0, segment(true, kTcpSyn));
  pcap.add(kSeconds, 1'000, segment(false, kTcpSyn | kTcpAck));
  pcap.add(kSeconds, 2'000, segment(true, kTcpAck));
  const fs::path input = Write("session.pcap", pcap.bytes());
  const fs::path out = home_.path() / "extracted";
  const ProgramRun run = Run({input.string(), SaveTask(Kind::Extract, out)});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<fs::path> outputs = RegularFilesBelow(out);
  ASSERT_EQ(outputs.size(), 1U);
  EXPECT_EQ(outputs[0].filename(), "172.16.17.102.40282-172.16.16.107.9300.pcapng");
  if (HaveTshark()) {
    const ProgramRun conversations =
        RunProgram("/bin/sh", {"-c", "tshark -n -q -z conv,tcp -r '" + outputs[0].string() + "' 2>/dev/null"});
    EXPECT_THAT(conversations.out, HasSubstr("172.16.17.102:40282        <-> 172.16.16.107:9300")) << conversations.out;
  }
}

}  // namespace
}  // namespace vvd::test
