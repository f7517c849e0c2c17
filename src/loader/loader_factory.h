#pragma once
// Turns a capture file into the reader of its format.
#include <cstdint>
#include <memory>
#include <string>

#include "base/base_enums.h"
#include "loader/trace_loader.h"
#include "platform/read_only_file.h"

namespace vvd {

// A new reader for the file, owned by the caller; created, not opened (open it with openFile,
// then readTraceFileheader). cfUnknown is first replaced by the format detected from the
// file's leading bytes: the file is opened for that, and the reader reads through that open
// file (openFile opens nothing more), so that it reads the file whose format it is made for,
// whatever is put under the name meanwhile. Null for any other type, for a file of no known
// format (or that cannot be opened) and for a format without a reader.
std::unique_ptr<tTraceLoader> CreateTraceLoader(const std::string& Filename, std::int32_t FileIndex,
                                                tCaptureFileType FileType);

// The same for a file the caller opened (File, which the reader then reads through; Filename is
// what messages name): cfUnknown is detected from it. Null also when File is not open.
std::unique_ptr<tTraceLoader> CreateTraceLoader(std::shared_ptr<const platform::ReadOnlyFile> File,
                                                const std::string& Filename, std::int32_t FileIndex,
                                                tCaptureFileType FileType);

// Why CreateTraceLoader (by name, cfUnknown) gave no reader for the file, as the start of an error
// text: "file not found", "file cannot be read: " and the system's reason (a file without read
// permission), or "file of unknown format".
std::string NoReaderReason(const std::string& Filename);

}  // namespace vvd
