#include "loader/loader_factory.h"

#include "loader/capture_formats.h"
#include "loader/format_detection.h"

namespace vvd {

std::unique_ptr<tTraceLoader> CreateTraceLoader(const std::string& Filename, std::int32_t FileIndex,
                                                tCaptureFileType FileType) {
  if (FileType != cfUnknown) {
    const tCaptureFormat* format = FindCaptureFormat(FileType);
    return format != nullptr ? format->CreateLoader(Filename, FileIndex) : nullptr;
  }
  auto file = std::make_shared<platform::ReadOnlyFile>();
  if (file->open(Filename) != platform::ReadOnlyFile::OpenResult::Opened) return nullptr;
  return CreateTraceLoader(std::move(file), Filename, FileIndex, cfUnknown);
}

std::unique_ptr<tTraceLoader> CreateTraceLoader(std::shared_ptr<const platform::ReadOnlyFile> File,
                                                const std::string& Filename, std::int32_t FileIndex,
                                                tCaptureFileType FileType) {
  if (!File || !File->isOpen()) return nullptr;
  if (FileType == cfUnknown) {
    tSharedBytes none;
    FileType = GetCaptureFileType(*File, 0, none);
  }
  const tCaptureFormat* format = FindCaptureFormat(FileType);
  if (format == nullptr) return nullptr;
  std::unique_ptr<tTraceLoader> loader = format->CreateLoader(Filename, FileIndex);
  if (loader) loader->setOpenedFile(std::move(File));
  return loader;
}

std::string NoReaderReason(const std::string& Filename) {
  platform::ReadOnlyFile file;
  const platform::ReadOnlyFile::OpenResult opened = file.open(Filename);
  if (opened == platform::ReadOnlyFile::OpenResult::NotFound) return "file not found";
  if (opened == platform::ReadOnlyFile::OpenResult::OpenFailed && file.systemError() != 0)
    return "file cannot be read: " + file.errorText();
  return "file of unknown format";
}

}  // namespace vvd
