#include "loader/loader_factory.h"

#include "loader/capture_formats.h"
#include "loader/format_detection.h"

namespace vvd {

std::unique_ptr<tTraceLoader> CreateTraceLoader(const std::string& Filename, std::int32_t FileIndex,
                                                tCaptureFileType FileType) {
  if (FileType == cfUnknown) FileType = GetCaptureFileType(Filename);
  const tCaptureFormat* format = FindCaptureFormat(FileType);
  return format != nullptr ? format->CreateLoader(Filename, FileIndex) : nullptr;
}

}  // namespace vvd
