#pragma once
// TFormMultiFileExtractSettings ("Settings for Multi-File Extraction"): the output folder, the
// file-name pattern (checked at every change: an unusable one is red and "&Okay" disabled) and
// the optional truncation layer of an extraction to one file per row. Its values stay for the
// program run, offered again at the next extraction.
#include <QDialog>
#include <memory>
#include <string>

#include "desktop/forms/shared/folder_picker.h"

namespace Ui {
class TFormMultiFileExtractSettings;
}

namespace vvd::desktop {

// The text of MemoOutputHint: the placeholders and what each stands for, one a line.
std::string MultiFileOutputHint();

class TFormMultiFileExtractSettings : public QDialog {
  Q_OBJECT
public:
  explicit TFormMultiFileExtractSettings(QWidget* parent = nullptr);
  ~TFormMultiFileExtractSettings() override;

  std::string TargetDirectory() const;
  void SetTargetDirectory(const std::string& directory);
  std::string FileFormat() const;
  bool TruncateAfter() const;
  // 0 Ethernet, 1 IPv4/IPv6, 2 TCP/UDP.
  int TruncateAfterLayer() const;
  // "...": the folder picker (by default the dialog service's); a chosen folder goes into the
  // edit with a trailing "/", a cancel leaves the edit.
  void SetFolderPicker(tFolderPicker picker) { picker_ = std::move(picker); }
  void SelectDirectory();

private:
  void CheckFileFormat();

  std::unique_ptr<Ui::TFormMultiFileExtractSettings> ui_;
  tFolderPicker picker_;
};

}  // namespace vvd::desktop
