#pragma once
// Recognises a capture file's format by its leading bytes. The file name never decides, and a
// file must hold the whole signature of its format: a file shorter than its signature is
// unknown (an empty file is no ENC file).
#include <cstdint>
#include <span>
#include <string>

#include "base/base_enums.h"
#include "loader/capture_formats.h"
#include "loader/shared_bytes.h"
#include "platform/read_only_file.h"

namespace vvd {

// The format of a file whose first bytes are given (the whole file when it is shorter), by the
// signatures of the table of formats (loader/capture_formats.h): cfENC for "TRSNIFF data    "
// (16 bytes), cfCAP for "XCP" and a zero byte, cfPCAPng for 0x0A0D0D0A, cfPCAP for the
// standard, modified and nanosecond magics in both byte orders, cfUnknown for anything else.
tCaptureFileType DetectCaptureFileType(std::span<const std::uint8_t> leadingBytes) noexcept;

// The format of the file with that name; cfUnknown when it is missing, cannot be opened or is
// not a capture file.
tCaptureFileType GetCaptureFileType(const std::string& fileName);

// The format of a file already open (cfUnknown when it is not open), and a file of a known format
// of at most WholeUpTo bytes read whole by the same read into Whole (left empty otherwise): a
// reader of a small capture's first frame need not read it again, and a reader of the open file
// reads what was recognised, whatever is put under the name meanwhile. ReadError (when given)
// gets the system's error number of a read that failed and is left alone otherwise.
tCaptureFileType GetCaptureFileType(const platform::ReadOnlyFile& File, std::size_t WholeUpTo, tSharedBytes& Whole,
                                    int* ReadError = nullptr);

}  // namespace vvd
