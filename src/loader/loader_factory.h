#pragma once
// Turns a capture file into the reader of its format.
#include <cstdint>
#include <memory>
#include <string>

#include "base/base_enums.h"
#include "loader/trace_loader.h"

namespace vvd {

// A new reader for the file, owned by the caller; created, not opened (open it with openFile,
// then readTraceFileheader). cfUnknown is first replaced by the format detected from the
// file's leading bytes. Null for any other type, for a file of no known format and for a
// format without a reader.
std::unique_ptr<tTraceLoader> CreateTraceLoader(const std::string& Filename, std::int32_t FileIndex,
                                                tCaptureFileType FileType);

}  // namespace vvd
