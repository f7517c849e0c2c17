#include "frameprocessors/interface_mapper.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/log.h"
#include "database/statement.h"
#include "database/transaction.h"

namespace vvd {

namespace {

// The interfaces of a file, read from it when not known yet.
const tCaptureInterfaceList& InterfacesOf(tTracefileEntry& Entry) {
  if (Entry.CaptureInterfaces().Count() == 0) Entry.FirstFrameTimestamp();
  return Entry.CaptureInterfaces();
}

bool StartsWith(const std::string& Text, std::string_view Prefix) { return Text.compare(0, Prefix.size(), Prefix) == 0; }

// A stored number that must fit the field it goes to; anything else is a damaged task file.
template <class T>
T StoredNumber(const db::Statement& Query, std::string_view Column) {
  const std::int64_t value = Query.getInt64(Column);
  if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
    throw Error("Error: Stored interface value out of range: " + std::string(Column) + " = " + std::to_string(value) +
                " (tInterfaceMapper.GetInterfaceFromQuery)");
  return static_cast<T>(value);
}

// One interface from a row of formTargetInterfaceList or formFileInterfaces.
std::unique_ptr<tCaptureInterface> GetInterfaceFromQuery(const db::Statement& Query) {
  log::MethodScope scope("tInterfaceMapper.GetInterfaceFromQuery");
  const std::int64_t storedID = Query.getInt64("interfaceid");
  if (storedID < 1 || storedID > tCaptureInterfaceList::kMaxInterfaceID + 1)
    throw Error("Error: Stored interface id out of range: " + std::to_string(storedID) +
                " (tInterfaceMapper.GetInterfaceFromQuery)");
  const std::int64_t originOrdinal = Query.getInt64("origin");
  const tInterfaceOrigin origin =
      originOrdinal >= 0 && originOrdinal <= 3 ? static_cast<tInterfaceOrigin>(originOrdinal) : ioUnknown;
  auto result = std::make_unique<tCaptureInterface>(static_cast<std::int32_t>(storedID - 1),
                                                    StoredNumber<std::uint32_t>(Query, "linklayertype"), origin);
  result->Name = Query.getText("name");
  result->Description = Query.getText("description");
  result->SnapLength = StoredNumber<std::uint32_t>(Query, "snaplen");
  result->TimeStampResolution = StoredNumber<std::uint8_t>(Query, "tsresolution");
  result->TimeZone = StoredNumber<std::uint32_t>(Query, "timezone");
  const std::string filter = Query.getText("capturefilter");
  if (!filter.empty()) {
    result->CaptureFilter.FilterType = cftLibPCAP;
    result->CaptureFilter.FilterString = filter;
  }
  result->OperatingSystem = Query.getText("operatingsystem");
  Guid linkID;
  if (TextToGuid(Query.getTextView("packetlinkid"), linkID)) result->PacketLinkID = linkID;
  return result;
}

// The values both interface tables share.
void BindInterfaceValues(db::Statement& Statement, const tCaptureInterface& Interface) {
  Statement.bind("name", Interface.Name)
      .bind("description", Interface.Description)
      .bind("linklayertype", Interface.LinkType)
      .bind("snaplen", Interface.SnapLength)
      .bind("tsresolution", Interface.TimeStampResolution)
      .bind("timezone", Interface.TimeZone)
      .bind("capturefilter", Interface.CaptureFilter.FilterString)
      .bind("operatingsystem", Interface.OperatingSystem)
      .bind("origin", static_cast<std::int64_t>(Interface.Origin))
      .bind("packetlinkid", GuidToText(Interface.PacketLinkID));
}

}  // namespace

std::string RenamedTargetInterfaceName(const std::string& Name, std::int32_t n) {
  std::string result = Name;
  if (result.find("\\Device\\NPF") != std::string::npos) result = "\\Device\\NPF_" + GuidToText(NewLinkID());
  if (StartsWith(result, "eth")) result = "eth" + std::to_string(n);
  if (StartsWith(result, "em")) result = "em" + std::to_string(n);
  if (StartsWith(result, "wlan")) result = "wlan" + std::to_string(n);
  return result;
}

tInterfaceMapper::tInterfaceMapper(tTracefileList& TraceFileList, tInterfaceMapMode MappingMode)
    : priv_filelist_(&TraceFileList), priv_mappingmode_(MappingMode) {}

tInterfaceMapper::~tInterfaceMapper() { releaseMappings(); }

void tInterfaceMapper::releaseMappings() noexcept {
  if (priv_targetinterfaces_.Count() == 0) return;
  // Only references to this mapper's targets: another mapper over the same files keeps its own.
  std::vector<const tCaptureInterface*> targets;
  targets.reserve(static_cast<std::size_t>(priv_targetinterfaces_.Count()));
  for (std::int32_t t = 0; t < priv_targetinterfaces_.Count(); ++t) targets.push_back(priv_targetinterfaces_.Items(t));
  std::sort(targets.begin(), targets.end(), std::less<>());
  for (std::int32_t f = 1; f <= priv_filelist_->Count(); ++f) {
    const tCaptureInterfaceList& interfaces = priv_filelist_->getFile(f).CaptureInterfaces();
    for (std::int32_t i = 0; i < interfaces.Count(); ++i) {
      tCaptureInterface& input = *interfaces.Items(i);
      if (input.MappedToInterface != nullptr &&
          std::binary_search(targets.begin(), targets.end(), input.MappedToInterface, std::less<>()))
        input.MappedToInterface = nullptr;
    }
  }
}

void tInterfaceMapper::clearMappings() {
  for (std::int32_t f = 1; f <= priv_filelist_->Count(); ++f) {
    const tCaptureInterfaceList& interfaces = priv_filelist_->getFile(f).CaptureInterfaces();
    for (std::int32_t i = 0; i < interfaces.Count(); ++i) interfaces.Items(i)->MappedToInterface = nullptr;
  }
  priv_targetinterfaces_.clear();
}

bool tInterfaceMapper::IsRelevantInterface(std::int32_t FileIndex, const tCaptureInterface& Interface) const {
  if (priv_relevantinterfaces_.empty()) return true;
  for (const tInterfaceFileIDEntry& entry : priv_relevantinterfaces_)
    if (entry.FileIndex == FileIndex && entry.InterfaceFlags.test(Interface.InterfaceID)) return true;
  return false;
}

void tInterfaceMapper::doAutoMapping() {
  log::MethodScope scope("tInterfaceMapper.doAutoMapping");
  clearMappings();
  for (std::int32_t f = 1; f <= priv_filelist_->Count(); ++f) {
    const tCaptureInterfaceList& interfaces = InterfacesOf(priv_filelist_->getFile(f));
    for (std::int32_t i = 0; i < interfaces.Count(); ++i) {
      tCaptureInterface& input = *interfaces.Items(i);
      if (!IsRelevantInterface(f, input)) {
        log::WriteLazy(log::Level::Debug, [&] {
          return "Interface " + std::to_string(input.InterfaceID) + " of file " + std::to_string(f) + " not relevant";
        });
        continue;
      }
      input.MappedToInterface = &TargetByMode(input);
    }
  }
}

tCaptureInterface& tInterfaceMapper::TargetByMode(const tCaptureInterface& Interface) {
  switch (priv_mappingmode_) {
    case immDistinctIFace: return CreateUniqueInterfaceList(Interface);
    case immSingleIFace: return MergeInterfacesToSingle(Interface);
    case immMerge: break;
  }
  return MergeInterfaceToList(Interface);
}

tCaptureInterface* tInterfaceMapper::MapLateInterface(std::int32_t FileIndex, const tCaptureInterface& Interface) {
  log::MethodScope scope("tInterfaceMapper.MapLateInterface");
  if (!IsRelevantInterface(FileIndex, Interface)) return nullptr;
  return &TargetByMode(Interface);
}

tCaptureInterface& tInterfaceMapper::MergeInterfaceToList(const tCaptureInterface& Interface) {
  log::MethodScope scope("tInterfaceMapper.MergeInterfaceToList");
  for (std::int32_t t = 0; t < priv_targetinterfaces_.Count(); ++t) {
    tCaptureInterface& target = *priv_targetinterfaces_.Items(t);
    if (target.MatchesInterface(Interface)) return target;
  }
  const std::int32_t id = priv_targetinterfaces_.Count();
  auto target = std::make_unique<tCaptureInterface>(id, Interface.LinkType, Interface.Origin);
  Interface.copyTo(*target, false);
  target->MappedToInterface = nullptr;
  target->InterfaceID = id;
  target->OriginalID = id;
  return priv_targetinterfaces_.Add(std::move(target));
}

tCaptureInterface& tInterfaceMapper::AddRenamedTarget(const tCaptureInterface& Interface) {
  const std::int32_t id = priv_targetinterfaces_.Count();
  auto target = std::make_unique<tCaptureInterface>(id, Interface.LinkType, ioAutogenerated);
  Interface.copyTo(*target, false);
  target->MappedToInterface = nullptr;
  target->Name = RenamedTargetInterfaceName(target->Name, id);
  target->InterfaceID = id;
  target->OriginalID = id;
  return priv_targetinterfaces_.Add(std::move(target));
}

tCaptureInterface& tInterfaceMapper::CreateUniqueInterfaceList(const tCaptureInterface& Interface) {
  log::MethodScope scope("tInterfaceMapper.CreateUniqueInterfaceList");
  return AddRenamedTarget(Interface);
}

tCaptureInterface& tInterfaceMapper::MergeInterfacesToSingle(const tCaptureInterface& Interface) {
  log::MethodScope scope("tInterfaceMapper.MergeInterfacesToSingle");
  if (priv_targetinterfaces_.Count() == 0) return AddRenamedTarget(Interface);
  tCaptureInterface& target = *priv_targetinterfaces_.Items(0);
  // The target holds every time of the interfaces it stands for: nanoseconds hold microseconds
  // (and every other resolution a written file declares as nanoseconds).
  if (target.TimeStampResolution != Interface.TimeStampResolution) target.TimeStampResolution = 9;
  return target;
}

tCaptureInterface* FindOutputInterface(const tCaptureInterfaceList& OutputInterfaces, const tCaptureInterface& Target) {
  for (std::int32_t o = 0; o < OutputInterfaces.Count(); ++o)
    if (OutputInterfaces.Items(o)->MatchesInterface(Target)) return OutputInterfaces.Items(o);
  return nullptr;
}

tCaptureInterface& AddOutputInterface(tCaptureInterfaceList& OutputInterfaces, tCaptureInterface& Target,
                                      std::int32_t Next) {
  auto output = std::make_unique<tCaptureInterface>(Next, Target.LinkType, Target.Origin);
  Target.copyTo(*output, true);
  output->MappedToInterface = nullptr;
  output->InterfaceID = Next;
  output->OriginalID = Next;
  Target.InterfaceID = Next;
  Target.OriginalID = Next;
  return OutputInterfaces.Add(std::move(output));
}

void tInterfaceMapper::getTargetInterfaceList(tCaptureInterfaceList& InterfaceList) {
  log::MethodScope scope("tInterfaceMapper.getTargetInterfaceList");
  std::int32_t next = InterfaceList.Count();
  for (std::int32_t f = 1; f <= priv_filelist_->Count(); ++f) {
    const tCaptureInterfaceList& interfaces = priv_filelist_->getFile(f).CaptureInterfaces();
    for (std::int32_t i = 0; i < interfaces.Count(); ++i) {
      tCaptureInterface* target = interfaces.Items(i)->MappedToInterface;
      if (target == nullptr) continue;
      if (const tCaptureInterface* entry = FindOutputInterface(InterfaceList, *target); entry != nullptr) {
        target->InterfaceID = entry->InterfaceID;
        target->OriginalID = entry->OriginalID;
        continue;
      }
      AddOutputInterface(InterfaceList, *target, next);
      ++next;
    }
  }
}

void tInterfaceMapper::StoreToDatabase(db::Connection& Database) {
  log::MethodScope scope("tInterfaceMapper.StoreToDatabase");
  db::Transaction transaction(Database);
  db::Statement insertTarget = Database.prepare(
      "INSERT INTO formTargetInterfaceList "
      "(interfaceid,name,description,linklayertype,snaplen,tsresolution,timezone,capturefilter,operatingsystem,origin,"
      "packetlinkid) VALUES (:interfaceid,:name,:description,:linklayertype,:snaplen,:tsresolution,:timezone,"
      ":capturefilter,:operatingsystem,:origin,:packetlinkid);");
  for (std::int32_t t = 0; t < priv_targetinterfaces_.Count(); ++t) {
    insertTarget.bind("interfaceid", t + 1);
    BindInterfaceValues(insertTarget, *priv_targetinterfaces_.Items(t));
    insertTarget.execute();
  }
  db::Statement insertFile = Database.prepare(
      "INSERT INTO formFileList (id, filename,filesize,firstframetimestamp) VALUES "
      "(:id,:filename,:filesize,:firstframetimestamp);");
  db::Statement insertInterface = Database.prepare(
      "INSERT INTO formFileInterfaces "
      "(fileid,interfaceid,name,description,linklayertype,snaplen,tsresolution,timezone,capturefilter,operatingsystem,"
      "packetlinkid,origin,mappedtoid) VALUES (:fileid,:interfaceid,:name,:description,:linklayertype,:snaplen,"
      ":tsresolution,:timezone,:capturefilter,:operatingsystem,:packetlinkid,:origin,:mappedtoid);");
  for (std::int32_t f = 1; f <= priv_filelist_->Count(); ++f) {
    tTracefileEntry& entry = priv_filelist_->getFile(f);
    insertFile.bind("id", f)
        .bind("filename", entry.FullName())
        .bind("filesize", entry.FileSize())
        .bind("firstframetimestamp", entry.FirstFrameTimestamp().datetime);
    insertFile.execute();
    const tCaptureInterfaceList& interfaces = entry.CaptureInterfaces();
    for (std::int32_t i = 0; i < interfaces.Count(); ++i) {
      const tCaptureInterface& input = *interfaces.Items(i);
      if (input.MappedToInterface == nullptr)
        throw Error("Error: Interface has no mapped target interface (tInterfaceMapper.StoreToDatabase)");
      std::int32_t mappedToID = 0;
      for (std::int32_t t = 0; t < priv_targetinterfaces_.Count(); ++t)
        if (priv_targetinterfaces_.Items(t)->PacketLinkID == input.MappedToInterface->PacketLinkID) mappedToID = t + 1;
      insertInterface.bind("fileid", f).bind("interfaceid", i + 1).bind("mappedtoid", mappedToID);
      BindInterfaceValues(insertInterface, input);
      insertInterface.execute();
    }
  }
  transaction.commit();
}

void tInterfaceMapper::LoadFromDatabase(db::Connection& Database) {
  log::MethodScope scope("tInterfaceMapper.LoadFromDatabase");
  clearMappings();
  db::Statement targets = Database.prepare("SELECT * FROM formTargetInterfaceList ORDER BY interfaceid;");
  while (targets.step()) priv_targetinterfaces_.Add(GetInterfaceFromQuery(targets));

  db::Statement findFile = Database.prepare(
      "SELECT * FROM formFileList WHERE filename=:filename AND filesize=:filesize AND "
      "firstframetimestamp=:firstframetimestamp;");
  db::Statement fileInterfaces =
      Database.prepare("SELECT * FROM formFileInterfaces WHERE fileid=:fileid ORDER BY interfaceid ASC;");
  std::vector<std::unique_ptr<tCaptureInterface>> stored;
  std::vector<std::int64_t> mappedTo;
  for (std::int32_t f = 1; f <= priv_filelist_->Count(); ++f) {
    tTracefileEntry& entry = priv_filelist_->getFile(f);
    findFile.bind("filename", entry.FullName())
        .bind("filesize", entry.FileSize())
        .bind("firstframetimestamp", entry.FirstFrameTimestamp().datetime);
    if (!findFile.step()) {
      log::WriteLazy(log::Level::Debug, [&] { return "No stored mapping for file " + entry.FullName(); });
      continue;
    }
    const std::int64_t fileID = findFile.getInt64("id");
    findFile.reset();

    stored.clear();
    mappedTo.clear();
    fileInterfaces.bind("fileid", fileID);
    while (fileInterfaces.step()) {
      stored.push_back(GetInterfaceFromQuery(fileInterfaces));
      mappedTo.push_back(fileInterfaces.getInt64("mappedtoid"));
    }
    const tCaptureInterfaceList& interfaces = InterfacesOf(entry);
    if (static_cast<std::int64_t>(stored.size()) != interfaces.Count())
      throw tStoredInterfacesMismatch("Error: Stored interface count " + std::to_string(stored.size()) +
                                          " does not match real file interface count: " +
                                          std::to_string(interfaces.Count()) + " (tInterfaceMapper.LoadFromDatabase)",
                                      entry.FullName());
    for (std::size_t k = 0; k < stored.size(); ++k) {
      tCaptureInterface& input = *interfaces.Items(static_cast<std::int32_t>(k));
      if (!stored[k]->MatchesInterface(input))
        throw tStoredInterfacesMismatch(
            "Error: Stored interface does not match real file interface (tInterfaceMapper.LoadFromDatabase)",
            entry.FullName());
      if (mappedTo[k] == 0) continue;
      if (mappedTo[k] < 0 || mappedTo[k] > priv_targetinterfaces_.Count())
        throw Error("Error: Stored interface is mapped to a missing target interface: " + std::to_string(mappedTo[k]) +
                    " (tInterfaceMapper.LoadFromDatabase)");
      input.MappedToInterface = priv_targetinterfaces_.Items(static_cast<std::int32_t>(mappedTo[k] - 1));
    }
  }
}

std::int32_t tInterfaceMapper::MapUnmappedInterfaces() {
  log::MethodScope scope("tInterfaceMapper.MapUnmappedInterfaces");
  std::int32_t mapped = 0;
  for (std::int32_t f = 1; f <= priv_filelist_->Count(); ++f) {
    const tCaptureInterfaceList& interfaces = InterfacesOf(priv_filelist_->getFile(f));
    for (std::int32_t i = 0; i < interfaces.Count(); ++i) {
      tCaptureInterface& input = *interfaces.Items(i);
      if (input.MappedToInterface != nullptr) continue;
      input.MappedToInterface = MapLateInterface(f, input);
      if (input.MappedToInterface != nullptr) ++mapped;
    }
  }
  return mapped;
}

}  // namespace vvd
