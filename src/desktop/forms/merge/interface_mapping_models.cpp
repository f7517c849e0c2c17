#include "desktop/forms/merge/interface_mapping_models.h"

#include <algorithm>

#include "base/base_enums.h"
#include "desktop/forms/merge/interface_mapping_logic.h"

namespace vvd::desktop {

namespace {

// Interface rows carry their file's position (from 1) as internal id; file rows carry 0.
constexpr quintptr kFileRowId = 0;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void tInterfaceMappingModel::Refresh(const tTracefileList* files) {
  beginResetModel();
  rows_.clear();
  if (files != nullptr) {
    rows_.reserve(static_cast<std::size_t>(files->Count()));
    for (std::int32_t f = 1; f <= files->Count(); ++f) {
      const tTracefileEntry& entry = files->getFile(f);
      FileRow row{entry.FileName(), {}};
      const tCaptureInterfaceList& interfaces = entry.CaptureInterfaces();
      for (std::int32_t i = 0; i < interfaces.Count(); ++i) row.interfaces.push_back(interfaces.Items(i));
      rows_.push_back(std::move(row));
    }
  }
  endResetModel();
}

tCaptureInterface* tInterfaceMappingModel::InterfaceAt(const QModelIndex& index) const {
  if (!index.isValid() || index.internalId() == kFileRowId) return nullptr;
  const FileRow& file = rows_[static_cast<std::size_t>(index.internalId() - 1)];
  return file.interfaces[static_cast<std::size_t>(index.row())];
}

void tInterfaceMappingModel::TargetsChanged() {
  for (std::size_t f = 0; f < rows_.size(); ++f) {
    if (rows_[f].interfaces.empty()) continue;
    const QModelIndex file = index(static_cast<int>(f), 0);
    emit dataChanged(index(0, 1, file), index(static_cast<int>(rows_[f].interfaces.size()) - 1, 1, file),
                     {Qt::DisplayRole});
  }
}

QModelIndex tInterfaceMappingModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= 2) return {};
  if (!parent.isValid()) {
    if (static_cast<std::size_t>(row) >= rows_.size()) return {};
    return createIndex(row, column, kFileRowId);
  }
  if (parent.internalId() != kFileRowId) return {};
  const FileRow& file = rows_[static_cast<std::size_t>(parent.row())];
  if (static_cast<std::size_t>(row) >= file.interfaces.size()) return {};
  return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex tInterfaceMappingModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == kFileRowId) return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, kFileRowId);
}

int tInterfaceMappingModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(rows_.size());
  if (parent.internalId() != kFileRowId || parent.column() != 0) return 0;
  return static_cast<int>(rows_[static_cast<std::size_t>(parent.row())].interfaces.size());
}

int tInterfaceMappingModel::columnCount(const QModelIndex&) const { return 2; }

QVariant tInterfaceMappingModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  if (index.internalId() == kFileRowId)
    return index.column() == 0 ? Text(rows_[static_cast<std::size_t>(index.row())].name) : QString();
  const tCaptureInterface* input = InterfaceAt(index);
  return Text(index.column() == 0 ? InterfaceNameText(input->Name) : MappedTargetText(input->MappedToInterface));
}

QVariant tInterfaceMappingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QStringLiteral("Files and Original Interface") : QStringLiteral("Mapped Interface");
}

void tTargetInterfaceModel::Refresh(tInterfaceMapper* mapper) {
  beginResetModel();
  targets_.clear();
  if (mapper != nullptr) {
    const tCaptureInterfaceList& targets = mapper->TargetInterfaceList();
    for (std::int32_t t = 0; t < targets.Count(); ++t) targets_.push_back(targets.Items(t));
  }
  endResetModel();
}

tCaptureInterface* tTargetInterfaceModel::TargetAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= targets_.size()) return nullptr;
  return targets_[static_cast<std::size_t>(row)];
}

int tTargetInterfaceModel::RowOf(const tCaptureInterface* target) const {
  if (target == nullptr) return -1;
  const auto found = std::find(targets_.begin(), targets_.end(), target);
  return found == targets_.end() ? -1 : static_cast<int>(found - targets_.begin());
}

void tTargetInterfaceModel::RowChanged(int row) {
  if (TargetAt(row) != nullptr) emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::DisplayRole});
}

int tTargetInterfaceModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(targets_.size());
}

int tTargetInterfaceModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant tTargetInterfaceModel::data(const QModelIndex& index, int role) const {
  const tCaptureInterface* target = index.isValid() ? TargetAt(index.row()) : nullptr;
  if (target == nullptr || role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0: return QString::number(index.row() + 1);
    case 1: return Text(InterfaceNameText(target->Name));
    case 2: return Text(InterfaceDescriptionText(target->Description));
    case 3: return Text(std::string(LinkTypeName(target->LinkType)));
    default: return Text(InterfaceOriginName(target->Origin));
  }
}

QVariant tTargetInterfaceModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeaders[] = {"Index", "Interface Name", "Description", "Link Type", "Origin"};
  return section >= 0 && section < 5 ? QString::fromLatin1(kHeaders[section]) : QString();
}

}  // namespace vvd::desktop
