/*
 * Checks how the interfaces of several capture files are mapped to target interfaces, and how such
 * a mapping is stored in a SQLite task file and loaded again. The tests write small pcapng files,
 * put them in a file list and run a mapper over that list. The mapper owns the targets, while each
 * input interface in the list holds a plain pointer to its target, so the list must outlive the
 * mapper and two mappers over one list share the same pointers. Mapping comes first;
 * getTargetInterfaceList then numbers the targets for output, and StoreToDatabase refuses an
 * interface that has no target.
 */
#include "frameprocessors/interface_mapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "database/sqlite.h"
#include "frameprocessors/capture_file_support.h"
#include "frameprocessors/merge_task_tables.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::InterfaceSpec;
using test::NamedInterfacePcapng;

// A file list over files written into a folder of the test, one interface list per file.
class MapperFiles {
public:
  // Writes f1.pcapng, f2.pcapng and so on and lists them in that order, so files[0] becomes file 1
  // of the list. Tests that rewrite or list a file again rely on these names and on paths having
  // the same order.
  explicit MapperFiles(const std::vector<std::vector<InterfaceSpec>>& files) {
    for (std::size_t f = 0; f < files.size(); ++f) {
      std::vector<test::PacketSpec> packets;
      // Each interface gets one packet. The times differ across files as well: interface 1 of the
      // second file gets the base value plus 1001.
      for (std::uint32_t i = 0; i < files[f].size(); ++i)
        packets.push_back({i, 1'700'000'000'000'000ULL + f * 1000 + i, test::MarkedFrame(static_cast<std::uint8_t>(i))});
      const auto path = dir.writeFile("f" + std::to_string(f + 1) + ".pcapng", NamedInterfacePcapng(files[f], packets));
      paths.push_back(path);
      list.addFile(test::ListEntry(path));
    }
  }
  // The file number counts from 1 and the interface index from 0, as in the list classes
  // themselves: Input(2, 0) is the first interface of the second file.
  tCaptureInterface& Input(std::int32_t file, std::int32_t index) {
    return *list.getFile(file).CaptureInterfaces().Items(index);
  }

  // Members are destroyed in reverse order, so the list goes before the folder its files are in.
  test::TempDir dir;
  std::vector<std::filesystem::path> paths;
  tTracefileList list;
};

// Gives the names in target order and keeps duplicates, so a test can see both the number of
// targets and how each was named.
std::vector<std::string> TargetNames(const tInterfaceMapper& mapper) {
  std::vector<std::string> names;
  for (std::int32_t t = 0; t < mapper.TargetInterfaceList().Count(); ++t)
    names.push_back(mapper.TargetInterfaceList().Items(t)->Name);
  return names;
}

struct ModeCase {
  tInterfaceMapMode mode;
  std::vector<std::string> targets;
  bool sameTarget;
};

// Two files with the same eth0, mapped in each mode. Merging finds them equal and makes one
// target. The distinct mode makes a target per input and numbers the names, so the second becomes
// eth1. The single mode puts both on one target.
TEST(InterfaceMapper, TwoEth0InEveryMode) {
  const ModeCase cases[] = {
      {immMerge, {"eth0"}, true},
      {immDistinctIFace, {"eth0", "eth1"}, false},
      {immSingleIFace, {"eth0"}, true},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    MapperFiles files({{{"eth0"}}, {{"eth0"}}});
    tInterfaceMapper mapper(files.list, c.mode);
    mapper.doAutoMapping();
    EXPECT_EQ(TargetNames(mapper), c.targets);
    ASSERT_NE(files.Input(1, 0).MappedToInterface, nullptr);
    ASSERT_NE(files.Input(2, 0).MappedToInterface, nullptr);
    // Compares the pointers and not the names, because two targets may have equal names.
    EXPECT_EQ(files.Input(1, 0).MappedToInterface == files.Input(2, 0).MappedToInterface, c.sameTarget);
    tCaptureInterfaceList output;
    mapper.getTargetInterfaceList(output);
    ASSERT_EQ(output.Count(), static_cast<std::int32_t>(c.targets.size()));
    for (std::int32_t o = 0; o < output.Count(); ++o) EXPECT_EQ(output.Items(o)->InterfaceID, o);
  }
}

TEST(InterfaceMapper, MergeKeepsUnequalInterfacesApart) {
  // Same name, other snap length: not the same interface.
  MapperFiles files({{{"eth0", 1, 65535}}, {{"ETH0 ", 1, 65535}}, {{"eth0", 1, 128}}});
  tInterfaceMapper mapper(files.list, immMerge);
  mapper.doAutoMapping();
  EXPECT_EQ(mapper.TargetInterfaceList().Count(), 2);
  EXPECT_EQ(files.Input(1, 0).MappedToInterface, files.Input(2, 0).MappedToInterface);
  EXPECT_NE(files.Input(1, 0).MappedToInterface, files.Input(3, 0).MappedToInterface);
}

TEST(InterfaceMapper, DistinctTargetsWithEqualNamesShareOneOutputEntryWithoutGaps) {
  MapperFiles files({{{"any"}}, {{"any"}}, {{"wlan0", 105}}});
  tInterfaceMapper mapper(files.list, immDistinctIFace);
  mapper.doAutoMapping();
  // The number put into a name is the position of the target: wlan0 is the third target and
  // becomes wlan2. "any" has no number to replace, so the first two targets end up with the same
  // name.
  EXPECT_EQ(TargetNames(mapper), (std::vector<std::string>{"any", "any", "wlan2"}));
  tCaptureInterfaceList output;
  mapper.getTargetInterfaceList(output);
  ASSERT_EQ(output.Count(), 2);
  EXPECT_EQ(output.Items(0)->Name, "any");
  EXPECT_EQ(output.Items(1)->Name, "wlan2");
  EXPECT_EQ(output.Items(1)->InterfaceID, 1);
  // Building the output list also sets the IDs on the mapper's own targets. Both "any" targets get
  // 0, and wlan2 gets 1 although it is the third target, so the IDs fit the positions in the
  // output list.
  EXPECT_EQ(files.Input(1, 0).MappedToInterface->InterfaceID, 0);
  EXPECT_EQ(files.Input(2, 0).MappedToInterface->InterfaceID, 0);
  EXPECT_EQ(files.Input(3, 0).MappedToInterface->InterfaceID, 1);
}

TEST(InterfaceMapper, OutputListContinuesAfterInterfacesAlreadyListed) {
  MapperFiles files({{{"eth0"}}});
  tInterfaceMapper mapper(files.list, immMerge);
  mapper.doAutoMapping();
  tCaptureInterfaceList output;
  // Takes position 0 of the output before the mapper adds to it, so the mapped eth0 has to be
  // numbered 1, and its target must carry that ID too.
  auto existing = std::make_unique<tCaptureInterface>(0, 105, ioUserCreated);
  existing->Name = "radio";
  output.Add(std::move(existing));
  mapper.getTargetInterfaceList(output);
  ASSERT_EQ(output.Count(), 2);
  EXPECT_EQ(output.Items(1)->Name, "eth0");
  EXPECT_EQ(files.Input(1, 0).MappedToInterface->InterfaceID, 1);
  EXPECT_EQ(output.Items(1)->PacketLinkID, files.Input(1, 0).MappedToInterface->PacketLinkID);
}

TEST(InterfaceMapper, RenamingOfNewTargets) {
  struct Case {
    std::string name;
    std::int32_t n;
    std::string expected;
  };
  // The prefixes eth, em and wlan are kept and whatever follows is replaced by the number, so
  // "ethernet" with 0 gives "eth0". Names that fit none of these, such as "lo" and the empty name,
  // come back unchanged.
  const Case cases[] = {{"eth7", 2, "eth2"}, {"ethernet", 0, "eth0"}, {"em1", 3, "em3"},
                        {"wlan0", 1, "wlan1"}, {"lo", 4, "lo"},       {"", 1, ""}};
  for (const Case& c : cases) EXPECT_EQ(RenamedTargetInterfaceName(c.name, c.n), c.expected) << c.name;
  // A Windows capture device name is not numbered. It keeps its prefix and is given a GUID in
  // braces, which takes 38 characters.
  const std::string npf = RenamedTargetInterfaceName("\\Device\\NPF_{00000000-0000-0000-0000-000000000000}", 1);
  ASSERT_EQ(npf.size(), std::string("\\Device\\NPF_").size() + 38);
  Guid guid;
  // The prefix \Device\NPF_ is 12 characters long, so the GUID text starts at index 12.
  EXPECT_TRUE(TextToGuid(npf.substr(12), guid));
  EXPECT_FALSE(guid.isZero());
}

TEST(InterfaceMapper, SingleModeStartingAtInterfaceThree) {
  MapperFiles files({{{"a"}, {"b"}, {"c"}, {"eth9"}}});
  tInterfaceMapper mapper(files.list, immSingleIFace);
  tInterfaceFileIDEntry only;
  only.initialize(1, 3);
  // As long as the relevant list is empty, the mapper treats all interfaces as relevant, as the
  // other tests show. The first entry turns it into a selection, here interface 3 of file 1, which
  // is the fourth one.
  AddInterfaceFileID(mapper.RelevantInterfaceList(), only);
  mapper.doAutoMapping();
  ASSERT_EQ(mapper.TargetInterfaceList().Count(), 1);
  const tCaptureInterface& target = *mapper.TargetInterfaceList().Items(0);
  // The target is numbered from its own position and not from the input: it gets ID 0 and the name
  // eth0, although it is built from interface 3 named eth9.
  EXPECT_EQ(target.InterfaceID, 0);
  EXPECT_EQ(target.Name, "eth0");
  EXPECT_EQ(target.Origin, ioAutogenerated);
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(files.Input(1, i).MappedToInterface, nullptr);
  EXPECT_EQ(files.Input(1, 3).MappedToInterface, &target);
}

TEST(InterfaceMapper, RelevantListNamingOnlyInterfaceOneOfFileTwo) {
  MapperFiles files({{{"eth0"}, {"eth1"}}, {{"eth0"}, {"eth1"}}});
  tInterfaceMapper mapper(files.list, immMerge);
  tInterfaceFileIDEntry only;
  only.initialize(2, 1);
  AddInterfaceFileID(mapper.RelevantInterfaceList(), only);
  mapper.doAutoMapping();
  EXPECT_EQ(files.Input(1, 0).MappedToInterface, nullptr);
  // The selection goes by file and index together. Interface 1 of file 1 has the selected index
  // but belongs to another file, so it stays out.
  EXPECT_EQ(files.Input(1, 1).MappedToInterface, nullptr);
  EXPECT_EQ(files.Input(2, 0).MappedToInterface, nullptr);
  ASSERT_NE(files.Input(2, 1).MappedToInterface, nullptr);
  EXPECT_EQ(TargetNames(mapper), std::vector<std::string>{"eth1"});
  EXPECT_FALSE(mapper.IsRelevantInterface(1, files.Input(1, 1)));
  EXPECT_TRUE(mapper.IsRelevantInterface(2, files.Input(2, 1)));
}

TEST(InterfaceMapper, ClearMappingsForgetsTargetsAndReferences) {
  MapperFiles files({{{"eth0"}}});
  tInterfaceMapper mapper(files.list, immMerge);
  mapper.doAutoMapping();
  // The targets are destroyed here, so the pointers in the file list must be reset in the same
  // step; otherwise they would point at freed memory.
  mapper.clearMappings();
  EXPECT_EQ(mapper.TargetInterfaceList().Count(), 0);
  EXPECT_EQ(files.Input(1, 0).MappedToInterface, nullptr);
}

// A task file in memory with the merge tables.
db::Connection TaskFile() {
  // An in-memory SQLite database lives and dies with its connection, so the connection itself is
  // handed to the caller.
  db::Connection database(std::string(db::Connection::kMemory));
  CreateMergeTaskTables(database);
  return database;
}

TEST(InterfaceMapper, MissingTablesAreCreatedWithTheSameSchemaText) {
  db::Connection created = TaskFile();
  db::Connection older(std::string(db::Connection::kMemory));
  // SQLite keeps the text of a CREATE statement as it was written. This hand-written one must
  // therefore agree with the script down to quotes and blanks, or the comparison below fails.
  older.execute("CREATE TABLE \"formFilters\" (\"id\" INTEGER PRIMARY KEY NOT NULL UNIQUE, \"expression\" CHAR NOT NULL);");
  older.execute("INSERT INTO formFilters (id, expression) VALUES (1, 'kept');");
  CreateMissingMergeTaskTables(older);
  // The second call finds all tables in place and must neither fail nor change anything.
  CreateMissingMergeTaskTables(older);
  // Joins the stored CREATE texts in order of name, because the two databases create their tables
  // in a different order.
  const char* schema = "SELECT group_concat(sql, '|') FROM (SELECT sql FROM sqlite_master WHERE name LIKE 'form%' ORDER BY name);";
  db::Statement a = created.prepare(schema);
  db::Statement b = older.prepare(schema);
  ASSERT_TRUE(a.step());
  ASSERT_TRUE(b.step());
  EXPECT_EQ(a.getText(0), b.getText(0));
  EXPECT_EQ(older.queryInt64("SELECT count(*) FROM formFilters;"), 1);
}

TEST(InterfaceMapper, TablesScriptCreatesTheFourTables) {
  db::Connection database = TaskFile();
  for (const char* table : {"formFilters", "formFileList", "formFileInterfaces", "formTargetInterfaceList"})
    EXPECT_TRUE(database.tableExists(table)) << table;
  EXPECT_EQ(std::string(kMergeTaskTablesScript).find("\";"), std::string::npos);
  // Sets just the interface ID, so the values read below are the column defaults: 65535 for the
  // snap length and 6 for the time resolution.
  database.execute("INSERT INTO formTargetInterfaceList (interfaceid) VALUES (1);");
  EXPECT_EQ(database.queryInt64("SELECT snaplen FROM formTargetInterfaceList;"), 65535);
  EXPECT_EQ(database.queryInt64("SELECT tsresolution FROM formTargetInterfaceList;"), 6);
}

TEST(InterfaceMapper, StoreAndLoadRoundTrip) {
  MapperFiles files({{{"eth0"}, {"wlan0", 105}}, {{"eth0"}}});
  db::Connection database = TaskFile();
  std::vector<std::string> names;
  {
    tInterfaceMapper mapper(files.list, immDistinctIFace);
    mapper.doAutoMapping();
    names = TargetNames(mapper);
    mapper.StoreToDatabase(database);
  }
  EXPECT_EQ(database.queryInt64("SELECT count(*) FROM formFileList;"), 2);
  // Stored target IDs count from 1. The two interfaces of file 1 have targets 1 and 2, so the one
  // of file 2 has target 3, which is position 2 in the list.
  EXPECT_EQ(database.queryInt64("SELECT mappedtoid FROM formFileInterfaces WHERE fileid=2;"), 3);
  // The first-frame time is stored in the one date-time encoding.
  db::Statement row = database.prepare("SELECT firstframetimestamp FROM formFileList WHERE id=1;");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.getText(0), db::EncodeDateTimeText(files.list.getFile(1).FirstFrameTimestamp().datetime));
  // Ends the read, so that no open statement holds the table while the mapping is loaded.
  row.reset();

  // Uses the merge mode on purpose although the mapping was made in the distinct mode. Merging
  // would put both eth0 on one target, so getting three targets back shows that loading follows
  // the stored rows and not the mode.
  tInterfaceMapper loaded(files.list, immMerge);
  loaded.LoadFromDatabase(database);
  EXPECT_EQ(TargetNames(loaded), names);
  const tCaptureInterfaceList& targets = loaded.TargetInterfaceList();
  EXPECT_EQ(files.Input(1, 0).MappedToInterface, targets.Items(0));
  EXPECT_EQ(files.Input(1, 1).MappedToInterface, targets.Items(1));
  EXPECT_EQ(files.Input(2, 0).MappedToInterface, targets.Items(2));
  EXPECT_EQ(targets.Items(1)->LinkType, 105U);
}

TEST(InterfaceMapper, FileThatChangedSizeStaysUnmapped) {
  MapperFiles files({{{"eth0"}}, {{"eth0"}}});
  db::Connection database = TaskFile();
  {
    tInterfaceMapper mapper(files.list, immMerge);
    mapper.doAutoMapping();
    mapper.StoreToDatabase(database);
  }
  // File 1 grows by one frame; a new list sees it as it is now.
  files.dir.writeFile("f1.pcapng", NamedInterfacePcapng({{"eth0"}}, {{0, 1'700'000'000'000'000ULL, test::MarkedFrame(0)},
                                                                      {0, 1'700'000'000'000'001ULL, test::MarkedFrame(1)}}));
  // A new list is needed because the old one still describes file 1 as it was before it grew.
  tTracefileList list;
  list.addFile(test::ListEntry(files.paths[0]));
  list.addFile(test::ListEntry(files.paths[1]));
  tInterfaceMapper loaded(list, immMerge);
  loaded.LoadFromDatabase(database);
  // A file whose size differs from the stored one is passed over without an error, and the other
  // file still gets its mapping. This differs from a file of the right size whose interfaces do
  // not fit, which raises an error.
  EXPECT_EQ(list.getFile(1).CaptureInterfaces().Items(0)->MappedToInterface, nullptr);
  EXPECT_NE(list.getFile(2).CaptureInterfaces().Items(0)->MappedToInterface, nullptr);
}

// A file added after the mapping was stored, and one that changed, get targets by the mode
// while the stored mappings stay; a second call maps nothing more.
TEST(InterfaceMapper, UnmappedInterfacesAreMappedByTheModeAndStoredOnesStay) {
  struct LateCase {
    tInterfaceMapMode mode;
    std::vector<std::string> targets;
  };
  // Two targets are stored, eth0 and em1, and file 3 comes on top. Merging finds no equal and adds
  // wlan0, the distinct mode adds it as number 2 and so as wlan2, and the single mode adds nothing
  // and uses the first target.
  const LateCase cases[] = {
      {immMerge, {"eth0", "em1", "wlan0"}},
      {immDistinctIFace, {"eth0", "em1", "wlan2"}},
      {immSingleIFace, {"eth0", "em1"}},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    MapperFiles files({{{"eth0"}}, {{"eth0"}}, {{"wlan0", 105}}});
    db::Connection database = TaskFile();
    {
      // Stored over the first two files only, with a user's choice: file 2 on a target of its own.
      tTracefileList stored;
      stored.addFile(test::ListEntry(files.paths[0]));
      stored.addFile(test::ListEntry(files.paths[1]));
      tInterfaceMapper mapper(stored, immMerge);
      mapper.doAutoMapping();
      auto own = std::make_unique<tCaptureInterface>(1, 1, ioUserCreated);
      own->Name = "em1";
      // Merging has put both files on eth0. This moves file 2 to the added target by hand; the
      // list owns the target, and the interface just keeps its address.
      stored.getFile(2).CaptureInterfaces().Items(0)->MappedToInterface =
          &mapper.TargetInterfaceList().Add(std::move(own));
      mapper.StoreToDatabase(database);
    }
    tInterfaceMapper loaded(files.list, c.mode);
    loaded.LoadFromDatabase(database);
    // File 3 was not in the list when the mapping was stored, so loading leaves it without a
    // target.
    EXPECT_EQ(files.Input(3, 0).MappedToInterface, nullptr);
    // Returns how many interfaces were newly mapped. Files 1 and 2 have their targets from the
    // database and are not counted.
    EXPECT_EQ(loaded.MapUnmappedInterfaces(), 1);
    EXPECT_EQ(TargetNames(loaded), c.targets);
    const tCaptureInterfaceList& targets = loaded.TargetInterfaceList();
    EXPECT_EQ(files.Input(1, 0).MappedToInterface, targets.Items(0));
    EXPECT_EQ(files.Input(2, 0).MappedToInterface, targets.Items(1));
    EXPECT_EQ(files.Input(3, 0).MappedToInterface, targets.Items(c.mode == immSingleIFace ? 0 : 2));
    EXPECT_EQ(loaded.MapUnmappedInterfaces(), 0);
    // Every interface has its target: the mapping can be stored again.
    db::Connection again = TaskFile();
    EXPECT_NO_THROW(loaded.StoreToDatabase(again));
  }
}

TEST(InterfaceMapper, InterfacesTheRelevantListExcludesStayUnmapped) {
  MapperFiles files({{{"eth0"}, {"eth1"}}});
  tInterfaceMapper mapper(files.list, immMerge);
  tInterfaceFileIDEntry only;
  only.initialize(1, 1);
  AddInterfaceFileID(mapper.RelevantInterfaceList(), only);
  // Works without a mapping made or loaded before, and counts just the one interface that the
  // selection lets through.
  EXPECT_EQ(mapper.MapUnmappedInterfaces(), 1);
  EXPECT_EQ(files.Input(1, 0).MappedToInterface, nullptr);
  ASSERT_NE(files.Input(1, 1).MappedToInterface, nullptr);
  EXPECT_EQ(files.Input(1, 1).MappedToInterface->Name, "eth1");
}

// One way to damage a stored mapping: the SQL that does it, the exact error text expected, and
// which of the two exception types must arrive.
struct DamageCase {
  const char* name;
  const char* change;
  const char* error;
  bool mismatch;  // the file no longer has the stored interfaces (the caller may map anew)
};

TEST(InterfaceMapper, StoredMappingThatDoesNotFitTheFileIsRefused) {
  // Three interfaces are stored with IDs 1 to 3, each with its own target. Deleting row 3 leaves 2
  // against 3 in the file, and 9 is a target ID that does not exist. The first two cases are about
  // the file and its interfaces, the last two about the stored rows themselves.
  const DamageCase cases[] = {
      {"count", "DELETE FROM formFileInterfaces WHERE interfaceid=3;",
       "Error: Stored interface count 2 does not match real file interface count: 3 "
       "(tInterfaceMapper.LoadFromDatabase)",
       true},
      {"kind", "UPDATE formFileInterfaces SET linklayertype=105 WHERE interfaceid=2;",
       "Error: Stored interface does not match real file interface (tInterfaceMapper.LoadFromDatabase)", true},
      {"missing target", "UPDATE formFileInterfaces SET mappedtoid=9 WHERE interfaceid=1;",
       "Error: Stored interface is mapped to a missing target interface: 9 (tInterfaceMapper.LoadFromDatabase)",
       false},
      {"snap length", "UPDATE formTargetInterfaceList SET snaplen=-1;",
       "Error: Stored interface value out of range: snaplen = -1 (tInterfaceMapper.GetInterfaceFromQuery)", false},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    MapperFiles files({{{"eth0"}, {"eth1"}, {"eth2"}}});
    db::Connection database = TaskFile();
    tInterfaceMapper mapper(files.list, immMerge);
    mapper.doAutoMapping();
    mapper.StoreToDatabase(database);
    database.execute(c.change);
    try {
      mapper.LoadFromDatabase(database);
      ADD_FAILURE() << "no error";
    } catch (const tStoredInterfacesMismatch& error) {
      EXPECT_STREQ(error.what(), c.error);
      EXPECT_EQ(error.FileName(), files.paths[0].string());
      // Which handler is reached is part of the check: this one carries the file name and may see
      // just the cases marked as a mismatch, while the others must end in the general handler
      // below.
      EXPECT_TRUE(c.mismatch);
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), c.error);
      EXPECT_FALSE(c.mismatch);
    }
  }
}

TEST(InterfaceMapper, StoringAnUnmappedInterfaceFails) {
  MapperFiles files({{{"eth0"}, {"eth1"}}});
  tInterfaceMapper mapper(files.list, immMerge);
  tInterfaceFileIDEntry only;
  only.initialize(1, 0);
  AddInterfaceFileID(mapper.RelevantInterfaceList(), only);
  // Maps interface 0 alone because of the selection. Interface 1 has no target, and that is what
  // makes storing fail.
  mapper.doAutoMapping();
  db::Connection database = TaskFile();
  try {
    mapper.StoreToDatabase(database);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Error: Interface has no mapped target interface (tInterfaceMapper.StoreToDatabase)");
  }
  // Nothing half-written stays behind.
  EXPECT_EQ(database.queryInt64("SELECT count(*) FROM formFileList;"), 0);
}

// The merge form frees its mapper after every use while the file list lives on: the files'
// interfaces must not point at the freed targets (read under ASan, a dangling one faults).
TEST(InterfaceMapper, FreeingTheMapperClearsTheReferencesItWrote) {
  for (const tInterfaceMapMode mode : {immMerge, immDistinctIFace, immSingleIFace}) {
    SCOPED_TRACE(static_cast<int>(mode));
    MapperFiles files({{{"eth0"}, {"wlan0"}}, {{"eth0"}}});
    {
      tInterfaceMapper mapper(files.list, mode);
      mapper.doAutoMapping();
      // Makes sure the pointer was set at all, so that the null found later is the work of the
      // destructor.
      ASSERT_NE(files.Input(1, 1).MappedToInterface, nullptr);
    }
    for (const auto& [file, index] : {std::pair{1, 0}, std::pair{1, 1}, std::pair{2, 0}}) {
      const tCaptureInterface* target = files.Input(file, index).MappedToInterface;
      // The message is built only when the check fails, and then reads the name through the
      // pointer that was left behind.
      EXPECT_EQ(target, nullptr) << "file " << file << " interface " << index << " still names target "
                                 << (target != nullptr ? target->Name : std::string());
    }
  }
}

// A mapper made later over the same files owns the references then: freeing the earlier one
// leaves them alone, and re-mapping points every interface at a target of the new mapping.
TEST(InterfaceMapper, FreeingAnEarlierMapperKeepsTheLaterMapping) {
  MapperFiles files({{{"eth0"}}, {{"eth1"}}});
  auto earlier = std::make_unique<tInterfaceMapper>(files.list, immMerge);
  earlier->doAutoMapping();
  tInterfaceMapper later(files.list, immSingleIFace);
  // Overwrites the pointers that the earlier mapper set. When that one is freed it may reset only
  // pointers that still lead to its own targets.
  later.doAutoMapping();
  earlier.reset();
  for (std::int32_t file = 1; file <= 2; ++file) {
    ASSERT_NE(files.Input(file, 0).MappedToInterface, nullptr);
    EXPECT_EQ(files.Input(file, 0).MappedToInterface, later.TargetInterfaceList().Items(0));
  }
  // Changing the mode takes effect with the next doAutoMapping, which replaces the old targets:
  // the new ones start at position 0 again, with one target per file.
  later.setMappingMode(immDistinctIFace);
  later.doAutoMapping();
  EXPECT_EQ(files.Input(1, 0).MappedToInterface, later.TargetInterfaceList().Items(0));
  EXPECT_EQ(files.Input(2, 0).MappedToInterface, later.TargetInterfaceList().Items(1));
  EXPECT_EQ(files.Input(2, 0).MappedToInterface->Name, "eth1");
}

}  // namespace
}  // namespace vvd
