#pragma once
// The two lists of the interface mapping page as models over plain rows.
//
// tInterfaceMappingModel: one top-level row per file of the list (its name), under it one row
// per interface of the file in list order (the interface's name, the target it is mapped to).
// The rows hold the files' interfaces (borrowed); the target is read from the interface on every
// paint, so a new mapping needs only a repaint of its row.
//
// tTargetInterfaceModel: one row per target of the mapper, by list position.
//
// Both are rebuilt (Refresh) after every change of the lists themselves; the file list and the
// mapper must outlive the rows built from them (the form clears them before it frees the mapper).
#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "fileset/tracefile_list.h"
#include "frameprocessors/interface_mapper.h"

namespace vvd::desktop {

class tInterfaceMappingModel : public QAbstractItemModel {
  Q_OBJECT

public:
  using QAbstractItemModel::QAbstractItemModel;

  // Rows of every file of the list; no rows for none.
  void Refresh(const tTracefileList* files);
  // The interface of an interface row; null for a file row and an invalid index.
  tCaptureInterface* InterfaceAt(const QModelIndex& index) const;
  // Repaints the target column of every interface row.
  void TargetsChanged();

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  struct FileRow {
    std::string name;
    std::vector<tCaptureInterface*> interfaces;
  };
  std::vector<FileRow> rows_;
};

class tTargetInterfaceModel : public QAbstractTableModel {
  Q_OBJECT

public:
  using QAbstractTableModel::QAbstractTableModel;

  // Rows of the mapper's targets; no rows without a mapper.
  void Refresh(tInterfaceMapper* mapper);
  // The target of a row; null outside.
  tCaptureInterface* TargetAt(int row) const;
  // The row of a target; -1 when it has none.
  int RowOf(const tCaptureInterface* target) const;
  void RowChanged(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  std::vector<tCaptureInterface*> targets_;
};

}  // namespace vvd::desktop
