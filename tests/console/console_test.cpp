// The shared part of the console programs: switches and paths, path pieces, wildcard
// expansion through the directory walker, error lines and output failures.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "console/console.h"
#include "support/test_support.h"
#include "support/unreadable_files.h"

namespace vvd::console {
namespace {

namespace fs = std::filesystem;

TEST(ConsoleCommandLine, SwitchesAreOneOfTheProgramsWordsAfterDashOrSlash) {
  struct Case {
    const char* parameter;
    bool isSwitch;
  };
  const Case cases[] = {
      {"-r", true},          {"/r", true},         {"/R", true},       {"-R", true},
      {"r", false},          {"--r", false},       {"-rv", false},     {"/x", false},
      {"/data/x.pcap", false}, {"-", false},       {"/", false},       {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSwitch(c.parameter, "r"), c.isSwitch) << c.parameter;

  const tCommandLine line({"/data/in.pcap", "-V", "/r", "-x", "/tmp/out file.pcapng", "/h"}, {"r", "v", "e"});
  EXPECT_TRUE(line.has("r"));
  EXPECT_TRUE(line.has("V"));
  EXPECT_FALSE(line.has("e"));
  EXPECT_FALSE(line.has("h"));  // not a switch word of this program: a path
  EXPECT_EQ(line.Paths(), (std::vector<std::string>{"/data/in.pcap", "-x", "/tmp/out file.pcapng", "/h"}));
  EXPECT_TRUE(tCommandLine({}, {"r"}).empty());
}

TEST(ConsoleCommandLine, HelpRequests) {
  for (const char* parameter : {"-h", "-H", "/h", "/H", "--help", "--HELP", "/?", "-?"})
    EXPECT_TRUE(IsHelpRequest(parameter)) << parameter;
  for (const char* parameter : {"h", "-help", "--h", "/help", "?", "--helpme", "/data/h"})
    EXPECT_FALSE(IsHelpRequest(parameter)) << parameter;
  EXPECT_TRUE(HasHelpRequest({"a.pcap", "--help"}));
  EXPECT_FALSE(HasHelpRequest({"a.pcap", "-r"}));
}

TEST(ConsolePaths, FolderFileAndExtension) {
  struct Case {
    const char* path;
    const char* folder;
    const char* file;
    const char* extension;
    const char* changed;  // extension ".pcapng"
  };
  const Case cases[] = {
      {"a.pcap", "", "a.pcap", ".pcap", "a.pcapng"},
      {"/d/a.b/c", "/d/a.b/", "c", "", "/d/a.b/c.pcapng"},
      {"/d/x.tar.gz", "/d/", "x.tar.gz", ".gz", "/d/x.tar.pcapng"},
      {"dir/*.PCAP", "dir/", "*.PCAP", ".PCAP", "dir/*.pcapng"},
      {"/d/.hidden", "/d/", ".hidden", ".hidden", "/d/.pcapng"},
  };
  for (const auto& c : cases) {
    const tPathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.Folder, c.folder) << c.path;
    EXPECT_EQ(parts.File, c.file) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.extension) << c.path;
    EXPECT_EQ(ChangeFileExt(c.path, ".pcapng"), c.changed) << c.path;
  }
  EXPECT_EQ(Quoted("a b"), "\"a b\"");
}

TEST(ConsolePaths, ExistenceAndIdentity) {
  test::TempDir dir;
  const fs::path file = dir.writeFile("a.pcap", "x");
  fs::create_hard_link(file, dir / "b.pcap");
  fs::create_symlink(dir / "missing", dir / "dangling");
  EXPECT_TRUE(PathExists(file.string()));
  EXPECT_TRUE(PathExists((dir / "dangling").string()));
  EXPECT_TRUE(PathExists(dir.path().string()));
  EXPECT_FALSE(PathExists((dir / "c.pcap").string()));
  EXPECT_TRUE(SameFile(file.string(), (dir / "b.pcap").string()));
  EXPECT_FALSE(SameFile(file.string(), (dir / "c.pcap").string()));
}

TEST(ConsolePaths, WildcardsAreExpandedSortedWithSubfoldersOnRequest) {
  test::TempDir dir;
  dir.writeFile("b.pcap", "x");
  dir.writeFile("A.pcap", "x");
  dir.writeFile("c.txt", "x");
  dir.writeFile("d.DMP", "x");
  fs::create_directory(dir / "sub");
  dir.writeFile("sub/e.pcap", "x");
  const std::string folder = dir.path().string() + "/";
  EXPECT_EQ(MatchingFiles(folder + "*.pcap", false).Files, (std::vector<std::string>{folder + "A.pcap", folder + "b.pcap"}));
  EXPECT_EQ(MatchingFiles(folder + "*.pcap", true).Files,
            (std::vector<std::string>{folder + "A.pcap", folder + "b.pcap", folder + "sub/e.pcap"}));
  EXPECT_EQ(MatchingFiles(folder + "*", false, "pcap,pcapng,cap,enc,dmp").Files,
            (std::vector<std::string>{folder + "A.pcap", folder + "b.pcap", folder + "d.DMP"}));
  EXPECT_EQ(MatchingFiles(folder + "e.pcap", true).Files, (std::vector<std::string>{folder + "sub/e.pcap"}));
  const tMatchingFiles nothing = MatchingFiles(folder + "nothing*", true);
  EXPECT_TRUE(nothing.Files.empty());
  EXPECT_TRUE(nothing.PassedOver.empty());
  // A pattern folder that does not exist holds nothing to read: no file and nothing passed over.
  const tMatchingFiles missing = MatchingFiles(folder + "none/*.pcap", true);
  EXPECT_TRUE(missing.Files.empty());
  EXPECT_TRUE(missing.PassedOver.empty());
}

// What a walk cannot reach is listed for the program to name, in the walk's order, with the
// system's error; the files it reaches are listed all the same. Paths as the pattern gives
// them, also for the current folder.
TEST(ConsolePaths, WhatAWalkCannotReachIsPassedOverWithTheSystemsError) {
  test::TempDir dir;
  dir.writeFile("d/a.pcap", "x");
  dir.writeFile("d/locked/c.pcap", "x");
  dir.writeFile("d/sub/b.pcap", "x");
  fs::create_symlink("loop.pcap", dir / "d/loop.pcap");
  fs::create_symlink("missing.pcap", dir / "d/gone.pcap");
  fs::create_symlink("sub", dir / "d/folder.pcap");  // a link to a folder is no file, and not followed
  const std::string d = dir.path().string() + "/d/";
  tMatchingFiles all;
  tMatchingFiles pcaps;
  tMatchingFiles top;
  tMatchingFiles here;
  {
    test::ScopedUnreadable unreadable({dir / "d/locked"});
    if (!unreadable.Active()) GTEST_SKIP() << unreadable.Why();
    all = MatchingFiles(d + "*", true);
    pcaps = MatchingFiles(d + "*.pcap", false);
  }
  const fs::path previous = fs::current_path();
  fs::current_path(dir / "d");
  {
    test::ScopedUnreadable unreadable({dir / "d"});
    top = MatchingFiles(d + "*", true);
    here = MatchingFiles("*", true);
  }
  fs::current_path(previous);
  EXPECT_EQ(all.Files, (std::vector<std::string>{d + "a.pcap", d + "sub/b.pcap"}));
  EXPECT_EQ(all.PassedOver, (std::vector<tPassedOver>{{d + "gone.pcap", ENOENT, false},
                                                      {d + "loop.pcap", ELOOP, false},
                                                      {d + "locked/", EACCES, true}}));
  EXPECT_EQ(pcaps.Files, (std::vector<std::string>{d + "a.pcap"}));
  EXPECT_EQ(pcaps.PassedOver,
            (std::vector<tPassedOver>{{d + "gone.pcap", ENOENT, false}, {d + "loop.pcap", ELOOP, false}}));
  EXPECT_TRUE(top.Files.empty());
  EXPECT_EQ(top.PassedOver, (std::vector<tPassedOver>{{d, EACCES, true}}));
  EXPECT_TRUE(here.Files.empty());
  EXPECT_EQ(here.PassedOver, (std::vector<tPassedOver>{{"./", EACCES, true}}));

  EXPECT_EQ(PassedOverText({"d/locked/", EACCES, true}),
            "Error: could not read folder \"d/locked/\": Permission denied; its files were skipped");
  EXPECT_EQ(PassedOverText({"d/loop.pcap", ELOOP, false}),
            "Error: could not follow link \"d/loop.pcap\": Too many levels of symbolic links; skipped");
}

// A link that leads to no file is judged by its name as a file of that name would be: where the
// extensions or the program's own rule (Handles) would have passed over such a file, the link is
// no failure either and is passed over in silence.
TEST(ConsolePaths, ALinkThatLeadsNowhereIsJudgedByItsNameAsAFileIs) {
  test::TempDir dir;
  dir.writeFile("d/a.pcap", "x");
  dir.writeFile("d/b.db", "x");
  fs::create_symlink("missing.pcap", dir / "d/gone.pcap");
  fs::create_symlink("missing.txt", dir / "d/notes.txt");
  fs::create_symlink("missing.db", dir / "d/old.db");
  const std::string d = dir.path().string() + "/d/";
  const tHandlesFile noDatabase = [](const std::string& path) { return !path.ends_with(".db"); };
  struct Case {
    const char* what;
    std::string extensions;
    tHandlesFile handles;
    std::vector<std::string> files;
    std::vector<std::string> passedOver;
  };
  const std::vector<Case> cases = {
      {"every name", "", {}, {"a.pcap", "b.db"}, {"gone.pcap", "notes.txt", "old.db"}},
      {"captures' extensions", "pcap,pcapng", {}, {"a.pcap"}, {"gone.pcap"}},
      {"no database", "", noDatabase, {"a.pcap", "b.db"}, {"gone.pcap", "notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tMatchingFiles matching = MatchingFiles(d + "*", false, c.extensions, c.handles);
    std::vector<std::string> files;
    for (const std::string& name : c.files) files.push_back(d + name);
    std::vector<tPassedOver> passedOver;
    for (const std::string& name : c.passedOver) passedOver.push_back({d + name, ENOENT, false});
    EXPECT_EQ(matching.Files, files);
    EXPECT_EQ(matching.PassedOver, passedOver);
  }
}

// A run names each folder and link it passed over once, however many walks meet it and however
// their paths spell it; a path the system cannot look up is known by its spelling.
TEST(ConsolePaths, WhatWasPassedOverIsNamedOnceARun) {
  test::TempDir dir;
  dir.writeFile("d/locked/c.pcap", "x");
  fs::create_symlink("loop.pcap", dir / "d/loop.pcap");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  tPassedOverNames named;
  EXPECT_TRUE(named.First({"d/locked/", EACCES, true}));
  EXPECT_FALSE(named.First({"./d/locked/", EACCES, true}));
  EXPECT_FALSE(named.First({(dir / "d/locked/").string(), EACCES, true}));
  EXPECT_TRUE(named.First({"d/loop.pcap", ELOOP, false}));
  EXPECT_FALSE(named.First({"d/../d/loop.pcap", ELOOP, false}));
  EXPECT_TRUE(named.First({"d/", EACCES, true}));
  EXPECT_TRUE(named.First({"gone/x/", ENOENT, true}));
  EXPECT_FALSE(named.First({"gone/x/", ENOENT, true}));
  EXPECT_TRUE(named.First({"gone/y/", ENOENT, true}));
  fs::current_path(previous);
}

TEST(ConsolePaths, LookingUpANameSaysWhyItFails) {
  test::TempDir dir;
  dir.writeFile("a.pcap", "x");
  dir.writeFile("locked/b.pcap", "x");
  fs::create_symlink("loop", dir / "loop");
  EXPECT_EQ(LookUpError((dir / "a.pcap").string()), 0);
  EXPECT_EQ(LookUpError((dir / "none.pcap").string()), ENOENT);
  EXPECT_EQ(LookUpError((dir / "a.pcap/x").string()), ENOTDIR);
  EXPECT_EQ(LookUpError((dir / "loop").string()), ELOOP);
  EXPECT_EQ(LookUpError(""), ENOENT);
  test::ScopedUnreadable unreadable({dir / "locked"});
  if (!unreadable.Active()) GTEST_SKIP() << unreadable.Why();
  EXPECT_EQ(LookUpError((dir / "locked/b.pcap").string()), EACCES);
}

TEST(ConsoleOutput, AnErrorNamesItsFileAfterASentence) {
  EXPECT_EQ(NamingFile("Writer error: Error writing to file \"a.pcapng\": File too large", "a.pcap"),
            "Writer error: Error writing to file \"a.pcapng\": File too large. File: \"a.pcap\"");
  EXPECT_EQ(NamingFile("I/O error: Error: gone (x).", "a.pcap"), "I/O error: Error: gone (x). File: \"a.pcap\"");
}

TEST(ConsoleOutput, ErrorLinesNameTheKindInPlainWords) {
  EXPECT_EQ(ErrorLine(IOError("Error: gone (x).")), "I/O error: Error: gone (x).");
  EXPECT_EQ(ErrorLine(std::runtime_error("odd")), "Error: odd");
  EXPECT_EQ(ErrorLine(std::bad_alloc()), "Out of memory: std::bad_alloc");
  // A message that says "Error" itself gets no second "Error: " (a damaged database in
  // "sondrel merge" said "Error: Error: ...").
  EXPECT_EQ(ErrorLine(Error("Error: file is not a database")), "Error: file is not a database");
  EXPECT_EQ(ErrorLine(std::runtime_error("Error: odd")), "Error: odd");
}

// Errors go to their own stream; a progress text begun on the output line is ended first, so
// that the two never share a line on a terminal.
TEST(ConsoleOutput, ErrorLinesEndAnOpenOutputLine) {
  std::string out;
  std::string errors;
  tConsole console(out, errors);
  EXPECT_FALSE(console.IsTerminal());
  console.Write("Converting \"a\":   0%");
  console.WriteError("Error: one");
  console.WriteError("Error: two");
  console.WriteLine("Wrote");
  console.EndLine();
  EXPECT_EQ(out, "Converting \"a\":   0%\nWrote\n");
  EXPECT_EQ(errors, "Error: one\nError: two\n");
  // Routine names stay in the code's texts, not in what the user reads.
  errors.clear();
  console.WriteError("I/O error: Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader). File: \"a.pcap\"");
  EXPECT_EQ(errors, "I/O error: Error: Unsupported PCAP version. File: \"a.pcap\"\n");
  std::string both;
  tConsole together(both);
  together.Write("x");
  together.WriteError("e");
  EXPECT_EQ(both, "x\ne\n");
}

TEST(ConsoleOutput, CapturedTextAndAFullDevice) {
  std::string text;
  tConsole captured(text);
  captured.Write("a");
  captured.WriteLine("b");
  captured.WriteLine();
  EXPECT_EQ(text, "ab\n\n");
  EXPECT_FALSE(captured.Failed());

  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  tConsole console(full);
  console.WriteLine("lost");
  console.Flush();
  EXPECT_TRUE(console.Failed());
  std::fclose(full);
}

}  // namespace
}  // namespace vvd::console
