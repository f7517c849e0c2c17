// sondrel run as its users run it: command lines, what goes to standard output and standard
// error, the exit code, and the files left behind. Inputs that are no capture, and files that
// are not ours, are never changed.
#include <csignal>
#include <cstdio>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/connection.h"
#include "database/statement.h"
#include "loader/pcap_builder.h"
#include "platform/file_replace.h"
#include "support/child_process.h"
#include "support/files_beside_outputs.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"
#include "support/unreadable_files.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

const std::string kSondrel = VVD_SONDREL_PROGRAM;

std::string SmallPcap() {
  test::PcapBuilder builder;
  builder.add({1'500'000'000, 0, test::PcapBuilder::Frame(60, 1), {}, {}});
  builder.add({1'500'000'005, 0, test::PcapBuilder::Frame(60, 2), {}, {}});
  return builder.bytes();
}

// Every file below the folder with its content.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> result;
  std::error_code unreachable;  // a link that leads nowhere is no file
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file(unreachable))
      result[fs::relative(entry.path(), folder).string()] = test::ReadFileBytes(entry.path());
  return result;
}

std::string Usage() {
  return "Sondrel version 0.3\n\nUsage: sondrel <command> <path> [options]\n\nCommands\n"
         "scan     scan trace files into conversation db\nmerge    merges per file DBs into the folder DB\n\n"
         "Options\n/r                 recursive scan\n/f                 force scan, overwriting existing DB files\n"
         "/m                 merge after complete scan\n"
         "/d=<filename>      set name for merged DB file (default: \".pcapintel.db\")\n"
         "\n"
         "Databases\n"
         "scan writes each capture's database next to it, its name with \".db\"\n"
         "  (/data/trace.pcap -> /data/trace.db).\n"
         "merge writes one database into the folder it merges (the current folder when none is\n"
         "  named; /m: the wildcard's folder). It walks all subfolders and takes in every \".db\"\n"
         "  found there, merged databases included; each capture file is held once.\n"
         "\n"
         "Wildcards\n"
         "Quote them: sondrel scan '/data/*.pcap' /r. Unquoted, the shell expands them first:\n"
         "  /r then walks no subfolders, and files with a database are scanned again.\n";
}

struct Case {
  std::vector<std::string> arguments;
  std::string out;
  std::string err;
  int exitCode;
};

// Runs that change nothing: usage, wrong commands, missing files, files that are no capture
// and databases that are not ours.
TEST(SondrelProgram, RunsThatChangeNothing) {
  const std::vector<Case> cases = {
      {{}, Usage(), "", 1},
      {{"-h"}, Usage(), "", 0},
      {{"/H"}, Usage(), "", 0},
      {{"--help"}, Usage(), "", 0},
      {{"/?"}, Usage(), "", 0},
      {{"scan", "missing.pcap", "/h"}, Usage(), "", 0},
      // Command lines refused before anything is scanned or merged: the usage on standard
      // error, exit code 2 (sub/s.pcap would be scanned otherwise).
      {{"scan"}, "", "Error: scan needs a capture file or a quoted wildcard\n" + Usage(), 2},
      {{"scan", "/r", "/m"}, "", "Error: scan needs a capture file or a quoted wildcard\n" + Usage(), 2},
      {{"scan", "sub/s.pcap", "/x"}, "", "Error: unknown switch \"/x\"\n" + Usage(), 2},
      {{"-q", "scan", "sub/s.pcap"}, "", "Error: unknown switch \"-q\"\n" + Usage(), 2},
      {{"scan", "sub/*.pcap", "-force", "/R"}, "", "Error: unknown switch \"-force\"\n" + Usage(), 2},
      {{"merge", "sub", "/x", "-q"}, "", "Error: unknown switch \"/x\"\nError: unknown switch \"-q\"\n" + Usage(), 2},
      {{"scan", "sub/s.pcap", "-q", "/h"}, Usage(), "", 0},
      {{"Scan", "a.pcap"}, "", "Error: command not recognized\n", 1},
      {{"/r"}, "", "Error: command not recognized\n", 1},
      {{"scan", "missing.pcap"}, "", "Error: file not found. File: \"missing.pcap\"\n", 1},
      {{"scan", "/data-nowhere/x.pcap"}, "", "Error: file not found. File: \"/data-nowhere/x.pcap\"\n", 1},
      // A wildcard whose folder does not exist names no file (the current folder is not used).
      {{"scan", "nowhere/*.pcap"}, "",
       "Error: no files match: the folder \"nowhere/\" does not exist. File: \"nowhere/*.pcap\"\n", 1},
      {{"scan", "nothing*.pcap"}, "", "Error: no files match. File: \"nothing*.pcap\"\n", 1},
      {{"scan", "sub/s?.pcapng", "/r"}, "", "Error: no files match. File: \"sub/s?.pcapng\"\n", 1},
      {{"scan", "*.db"}, "", "Error: no files match but databases (\".db\"), which are not scanned. File: \"*.db\"\n",
       1},
      {{"scan", "sub"}, "",
       "Error: file not found: a folder; give a mask such as \"sub/*\". File: \"sub\"\n", 1},
      // Not a capture: its line is ended with the reason; notes.db stays.
      {{"scan", "notes.txt"}, "Scanning \"notes.txt\"\n",
       "Error: \"notes.txt\" is not a capture file of a known format\n", 1},
      // A database given to scan is no capture and is never touched.
      {{"scan", "notes.db"}, "Scanning \"notes.db\"\n",
       "Error: \"notes.db\" is not a capture file of a known format\n", 1},
      // A capture named ".db" would be its own database.
      {{"scan", "capture.db"}, "Scanning \"capture.db\"\n",
       "Error: the capture's database would be the capture itself (extension \".db\"); nothing written. File: "
       "\"capture.db\"\n",
       1},
      // The capture's database name is taken by a file that is no intelligence database.
      {{"scan", "taken.pcap"}, "Scanning \"taken.pcap\"\n",
       "Error: \"taken.db\" exists and is not an intelligence database; it is left as it is. File: "
       "\"taken.pcap\"\n",
       1},
      // Several names: each is tried, each failure reported.
      {{"scan", "missing.pcap", "notes.txt"}, "Scanning \"notes.txt\"\n",
       "Error: file not found. File: \"missing.pcap\"\n"
       "Error: \"notes.txt\" is not a capture file of a known format\n",
       1},
      {{"merge", "nowhere"}, "", "Error: folder not found. File: \"nowhere\"\n", 1},
      {{"merge", "sub", "/d=x/y.db"}, "",
       "Error: the merged database's name must be a file name without folder. File: \"x/y.db\"\n", 1},
      {{"merge", "empty"}, "No vivuvidare DB files found at \"empty/\".\n", "", 0},
      {{"merge", "empty/"}, "No vivuvidare DB files found at \"empty/\".\n", "", 0},
      // A foreign ".db" is reported and skipped; with nothing merged nothing is written.
      {{"merge", "foreign"},
       "Merging 1 DB files into \"foreign/.pcapintel.db\"\nMerging 1 DB files into \"foreign/.pcapintel.db\" (100%)\n",
       "Warning: not an intelligence database; skipped. File: \"foreign/other.db\"\n", 0},
      // A merged database whose name is taken by a foreign file is not touched.
      {{"merge", "foreign", "/d:other.db"}, "",
       "Error: \"foreign/other.db\" exists and is not an intelligence database; it is left as it is. File: "
       "\"foreign/other.db\"\n",
       1},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.arguments) line += "[" + a + "] ";
    SCOPED_TRACE(line);
    test::TempDir dir;
    dir.writeFile("notes.txt", "hello");
    dir.writeFile("notes.db", "not a database");
    dir.writeFile("capture.db", SmallPcap());
    dir.writeFile("taken.pcap", SmallPcap());
    dir.writeFile("taken.db", "someone's notes");
    dir.writeFile("sub/s.pcap", SmallPcap());
    dir.writeFile("foreign/other.db", "SQLite format 3 is what this is not");
    fs::create_directory(dir / "empty");
    const auto before = Contents(dir.path());
    const test::ProgramRun run = test::RunProgram(kSondrel, c.arguments, dir.path().string());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(Contents(dir.path()), before);
  }
}


// What a walk cannot reach is named with the system's reason and fails the run (exit code 1),
// and every other file is scanned or merged: a subfolder without read permission (with
// everything below it), a link that leads to no file, the walked folder itself, and a file named
// in a folder that cannot be searched. Each is named once a run, also where the merge after the
// scan or a second wildcard walks the same folder again, under another spelling of its path.
// Permissions are taken as from an ordinary user, also when the tests run as root.
TEST(SondrelProgram, WhatAWalkCannotReachIsNamedAndFailsTheRun) {
  struct WalkCase {
    std::vector<std::string> arguments;
    bool scannedBefore;  // every capture has its database
    std::string locked;  // the folder without permissions
    std::string out;     // "{d}": the folder d as the system spells it
    std::string err;
    std::vector<std::string> written;  // the files the run added
    std::string where = "";            // the folder the program runs in, below the test's
  };
  const std::string loop = "Error: could not follow link \"d/loop.pcap\": Too many levels of symbolic links; skipped\n";
  const std::string lockedFolder = "Error: could not read folder \"d/locked/\": Permission denied; its files were skipped\n";
  const std::string scanned = "Scanning 2 files...\nScanning \"d/a.pcap\" (100%)\nScanning \"d/sub/b.pcap\" (100%)\n";
  const std::vector<WalkCase> cases = {
      {{"scan", "d/*", "/r"}, false, "d/locked", scanned, loop + lockedFolder, {"d/a.db", "d/sub/b.db"}},
      // The merge after the scan walks again, and names nothing twice.
      {{"scan", "d/*", "/r", "/m"}, false, "d/locked",
       scanned + "Merging 2 DB files into \"d/.pcapintel.db\" (100%)\n", loop + lockedFolder,
       {"d/.pcapintel.db", "d/a.db", "d/sub/b.db"}},
      // The wildcard's walk names the folder as "locked/", the merge's as a path from the root.
      {{"scan", "*", "/r", "/m"}, false, "d/locked",
       "Scanning 2 files...\nScanning \"a.pcap\" (100%)\nScanning \"sub/b.pcap\" (100%)\n"
       "Merging 2 DB files into \"{d}/.pcapintel.db\" (100%)\n",
       "Error: could not follow link \"loop.pcap\": Too many levels of symbolic links; skipped\n"
       "Error: could not read folder \"locked/\": Permission denied; its files were skipped\n",
       {"d/.pcapintel.db", "d/a.db", "d/sub/b.db"}, "d"},
      {{"scan", "d/*", "d/*.pcap", "/r"}, false, "d/locked", scanned + "Scanning 2 files...\n", loop + lockedFolder,
       {"d/a.db", "d/sub/b.db"}},
      {{"scan", "d/*"}, false, "d", "",
       "Error: could not read folder \"d/\": Permission denied; its files were skipped\n", {}},
      {{"scan", "d/locked/c.pcap"}, false, "d/locked", "",
       "Error: could not open file \"d/locked/c.pcap\": Permission denied\n", {}},
      {{"merge", "d"}, true, "d/locked", "Merging 2 DB files into \"d/.pcapintel.db\" (100%)\n", lockedFolder,
       {"d/.pcapintel.db"}},
      {{"merge", "d"}, true, "d", "", "Error: could not read folder \"d/\": Permission denied; its files were skipped\n",
       {}},
  };
  for (const WalkCase& c : cases) {
    std::string line;
    for (const auto& a : c.arguments) line += "[" + a + "] ";
    SCOPED_TRACE(line + "(" + c.locked + " locked)");
    test::TempDir dir;
    for (const char* name : {"d/a.pcap", "d/sub/b.pcap", "d/locked/c.pcap"}) dir.writeFile(name, SmallPcap());
    if (c.scannedBefore) {
      ASSERT_EQ(test::RunProgram(kSondrel, {"scan", "d/*", "/r"}, dir.path().string()).exitCode, 0);
    }
    fs::create_symlink("loop.pcap", dir / "d/loop.pcap");
    const auto before = Contents(dir.path());
    test::ProgramRun run;
    {
      test::ScopedUnreadable unreadable({dir / c.locked});
      if (!unreadable.Active()) GTEST_SKIP() << unreadable.Why();
      run = test::RunProgram(kSondrel, c.arguments, (dir / c.where).string());
    }
    std::string out = c.out;
    if (const auto at = out.find("{d}"); at != std::string::npos)
      out.replace(at, 3, fs::canonical(dir / "d").string());
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, 1);
    std::vector<std::string> written;
    for (const auto& [name, bytes] : Contents(dir.path()))
      if (!before.contains(name)) written.push_back(name);
    EXPECT_EQ(written, c.written);
  }
}

// A link that leads to no file is judged by its name as a file of that name would be: one the
// scan of a wildcard would have passed over (a database, ".db"; without /f a capture whose
// database exists) is passed over in silence; one it would have scanned is named and fails the
// run.
TEST(SondrelProgram, ALinkThatLeadsNowhereIsJudgedByItsName) {
  struct LinkCase {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::string gone = "Error: could not follow link \"d/b.pcap\": No such file or directory; skipped\n";
  const std::vector<LinkCase> cases = {
      {{"scan", "d/*"}, ""},
      {{"scan", "d/*", "/f"}, gone},
  };
  for (const LinkCase& c : cases) {
    std::string line;
    for (const auto& a : c.arguments) line += "[" + a + "] ";
    SCOPED_TRACE(line);
    test::TempDir dir;
    dir.writeFile("d/a.pcap", SmallPcap());
    dir.writeFile("d/b.db", "the database of b.pcap");
    fs::create_symlink("missing.db", dir / "d/old.db");
    fs::create_symlink("missing.pcap", dir / "d/b.pcap");
    const test::ProgramRun run = test::RunProgram(kSondrel, c.arguments, dir.path().string());
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, c.err.empty() ? 0 : 1);
    EXPECT_TRUE(fs::exists(dir / "d/a.db"));
  }
}

// Ctrl-C in the middle of a wildcard scan: the run ends by the signal, no temporary file is
// left, and every database present is complete (the files scanned before the interrupt). The
// stop probe raises SIGINT as the first database takes its name (platform/stop_probe.h): the
// moment is one of the work, not of a clock.
TEST(SondrelProgram, AnInterruptLeavesNoHalfWrittenDatabase) {
  constexpr int kFiles = 150;
  test::TempDir dir;
  test::PcapBuilder builder;
  for (unsigned i = 0; i < 200; ++i)
    builder.add({1'600'000'000 + i, 0, test::PcapBuilder::Frame(200, i), {}, {}});
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "c%03d.pcap", i);
    dir.writeFile(name, builder.bytes());
  }
  test::ScopedEnvironment environment;
  environment.Set("VVD_TEST_STOP_PROBE", "outputs:1:interrupt");
  const test::ProgramRun run = test::RunProgram(kSondrel, {"scan", "*.pcap"}, dir.path().string());
  EXPECT_EQ(run.signal, SIGINT) << run.out << run.err;
  EXPECT_TRUE(run.err.starts_with("Interrupted: ")) << run.err;
  int databases = 0;
  for (const auto& [name, bytes] : Contents(dir.path())) {
    EXPECT_FALSE(name.ends_with(".tmp")) << "temporary file left: " << name;
    if (!name.ends_with(".db")) continue;
    ++databases;
    db::Connection database((dir / name).string(), db::OpenMode::ReadOnly);
    db::Statement row = database.prepare("SELECT fullfilescanned, conversationsscanned FROM filelist;");
    ASSERT_TRUE(row.step()) << name;
    EXPECT_TRUE(row.getBool("fullfilescanned")) << name;
    EXPECT_TRUE(row.getBool("conversationsscanned")) << name;
  }
  // The database that raised it, and at most the one in progress.
  EXPECT_GE(databases, 1) << run.out << run.err;
  EXPECT_LE(databases, 2) << run.out << run.err;
}

// Ctrl-C in the middle of a file's read says how far the read came: the frames read and the
// bytes of the file up to the last of them, which for frames of one size follow from each other.
TEST(SondrelProgram, AnInterruptInTheMiddleOfAFileSaysHowFarItsReadCame) {
  constexpr unsigned kFrames = 40'000;
  constexpr std::int64_t kRecord = 16 + 200;  // record header and frame
  test::TempDir dir;
  test::PcapBuilder builder;
  for (unsigned i = 0; i < kFrames; ++i) builder.add({1'600'000'000 + i, 0, test::PcapBuilder::Frame(200, i), {}, {}});
  const std::string bytes = builder.bytes();
  ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), 24 + kRecord * kFrames);
  dir.writeFile("large.pcap", bytes);
  test::ScopedEnvironment environment;
  environment.Set("VVD_TEST_STOP_PROBE", "frames:5000:interrupt");
  const test::ProgramRun run = test::RunProgram(kSondrel, {"scan", "large.pcap"}, dir.path().string());
  EXPECT_EQ(run.signal, SIGINT) << run.out << run.err;
  // "Interrupted: "large.pcap" was not scanned (stopped after F frames, B of S bytes read); its
  // database is unchanged.", the numbers with thousands separators.
  const std::string start = "Interrupted: \"large.pcap\" was not scanned (stopped after ";
  const std::string end = " bytes read); its database is unchanged.\n";
  ASSERT_TRUE(run.err.starts_with(start)) << run.err;
  const std::size_t framesEnd = run.err.find(" frames, ", start.size());
  const std::size_t readEnd = run.err.find(" of ", framesEnd);
  const std::size_t sizeEnd = run.err.find(end, readEnd);
  ASSERT_NE(sizeEnd, std::string::npos) << run.err;
  const auto number = [&run](std::size_t from, std::size_t to) {
    std::string text = run.err.substr(from, to - from);
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << run.err;
    return text.empty() ? std::int64_t{-1} : std::stoll(text);
  };
  const std::int64_t framesRead = number(start.size(), framesEnd);
  const std::int64_t bytesRead = number(framesEnd + 9, readEnd);
  const std::int64_t size = number(readEnd + 4, sizeEnd);
  EXPECT_GE(framesRead, 5'000);
  EXPECT_LT(framesRead, static_cast<std::int64_t>(kFrames));
  EXPECT_EQ(bytesRead, 24 + kRecord * framesRead) << run.err;
  EXPECT_EQ(size, 24 + kRecord * kFrames) << run.err;
  EXPECT_FALSE(fs::exists(dir / "large.db"));
}

// A database whose conversations cannot be read is named once, with one "Error: " in front and
// without the routine that found it.
TEST(SondrelProgram, ADamagedDatabaseIsNamedWithOneErrorPrefix) {
  test::TempDir dir;
  dir.writeFile("trace.pcap", SmallPcap());
  ASSERT_EQ(test::RunProgram(kSondrel, {"scan", "trace.pcap"}, dir.path().string()).exitCode, 0);
  {
    db::Connection database((dir / "trace.db").string());
    database.execute("UPDATE MACEndpoints SET MACAddress='no address';");
  }
  const test::ProgramRun run = test::RunProgram(kSondrel, {"merge", "."}, dir.path().string());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "Error: the conversations of \"" + (dir / "trace.pcap").string() +
                         "\" could not be read. File: \"./trace.db\"\n");
}

// A database the file system refuses (here: larger than the file-size limit, `ulimit -f`, met
// as a shell starts the program, with the file-size signal at its default action) is named by
// its own name with the system's reason, not by the temporary one it was written under, and
// nothing of it stays.
TEST(SondrelProgram, ADatabaseTheDiskRefusesIsNamedByItsOwnNameAndLeavesNothing) {
  test::TempDir dir;
  dir.writeFile("trace.pcap", SmallPcap());
  const test::ProgramRun run = test::RunProgram(kSondrel, {"scan", "trace.pcap"}, dir.path().string(), 16 * 1024);
  EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.starts_with("Database error: Error: ")) << run.err;
  EXPECT_NE(run.err.find(": File too large (database trace.db). File: \"trace.pcap\""), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(".tmp"), std::string::npos) << run.err;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Contents(dir.path())) names.push_back(name);
  EXPECT_EQ(names, std::vector<std::string>{"trace.pcap"});
}

// A run killed while it wrote its database left the temporary database and its journal; the
// next run that writes that database (a scan of the capture, a merge into the merged database)
// removes them. A temporary file newer than the run may be another run's at work and stays, as do
// files of other databases and the user's files beside the database, however old, also those
// whose names look like temporary files.
TEST(SondrelProgram, ARunRemovesTheLeftoversOfRunsThatNeverEndedAndNoFileOfTheUsers) {
  struct WriterCase {
    std::vector<std::string> arguments;
    std::string database;  // what the run writes
  };
  const std::vector<WriterCase> cases = {
      {{"scan", "trace.pcap"}, "trace.db"},
      {{"merge", "."}, ".pcapintel.db"},
      {{"merge", ".", "/d=all.db"}, "all.db"},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " writing " + c.database);
    test::TempDir dir;
    dir.writeFile("trace.pcap", SmallPcap());
    if (c.arguments.front() == "merge") {
      ASSERT_EQ(test::RunProgram(kSondrel, {"scan", "trace.pcap"}, dir.path().string()).exitCode, 0);
    }
    const auto leave = [&dir](const std::string& name, std::chrono::hours shift) {
      const fs::path path = dir.writeFile(name, "SQLite format 3, half written");
      fs::last_write_time(path, fs::file_time_type::clock::now() + shift);
    };
    leave(c.database + ".vivuvidare-W0rk1n.tmp", std::chrono::hours(1));
    leave("other.db.vivuvidare-k3Xq9Z.tmp", std::chrono::hours(-2));
    const test::FilesBesideOutput beside = test::PlaceFilesBesideOutput(dir.path(), c.database);
    std::vector<std::string> expected = test::EntryNamesIn(dir.path());
    for (const std::string& ours : beside.ours) std::erase(expected, ours);
    if (!fs::exists(dir / c.database)) expected.push_back(c.database);
    std::sort(expected.begin(), expected.end());

    const test::ProgramRun run = test::RunProgram(kSondrel, c.arguments, dir.path().string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::EntryNamesIn(dir.path()), expected);
    for (const std::string& name : beside.users) EXPECT_TRUE(test::StillAsPlaced(dir.path(), name)) << name;
  }
}

// A run killed (SIGKILL, as a crash or a power loss ends it) while it saves a new database leaves
// one temporary file beside it, never a temporary file of that one, which no later run would take
// for its own; the next scan removes it. A temporary file another run holds (here: this test's
// process) stays, however old its time looks.
TEST(SondrelProgram, ARunKilledWhileItSavesLeavesOneTemporaryFileThatTheNextRunRemoves) {
  test::TempDir dir;
  dir.writeFile("trace.pcap", SmallPcap());
  const auto marks = [](const std::string& name) {
    std::size_t count = 0;
    for (std::size_t at = name.find(platform::kTemporaryMark); at != std::string::npos;
         at = name.find(platform::kTemporaryMark, at + 1))
      ++count;
    return count;
  };
  {
    test::ScopedEnvironment environment;
    // The database's first bytes are copied into its file: the run is in the middle of its save.
    environment.Set("VVD_TEST_STOP_PROBE", "database-bytes:1:kill");
    const test::ProgramRun killed = test::RunProgram(kSondrel, {"scan", "trace.pcap"}, dir.path().string());
    ASSERT_EQ(killed.signal, SIGKILL) << killed.out << killed.err;
  }
  std::vector<std::string> left = test::EntryNamesIn(dir.path());
  ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
  EXPECT_TRUE(left[0].starts_with("trace.db" + std::string(platform::kTemporaryMark)) && left[0].ends_with(".tmp"))
      << left[0];
  EXPECT_EQ(marks(left[0]), 1u) << left[0];
  EXPECT_EQ(left[1], "trace.pcap");

  // Another run's temporary database at work, its time from a clock far behind.
  const std::string another = platform::CreateTemporarySibling((dir / "trace.db").string());
  ASSERT_FALSE(another.empty());
  fs::last_write_time(another, fs::file_time_type::clock::now() - std::chrono::hours(48));
  const test::ProgramRun next = test::RunProgram(kSondrel, {"scan", "trace.pcap"}, dir.path().string());
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(test::EntryNamesIn(dir.path()),
            (std::vector<std::string>{"trace.db", fs::path(another).filename().string(), "trace.pcap"}));
  platform::RemoveFile(another);
}

}  // namespace
}  // namespace vvd
