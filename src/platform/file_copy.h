#pragma once
// Writing and copying bytes between open files by their descriptors.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vvd::platform {

// Writes all Size bytes to where Handle stands; 0 or the system's error number (EIO when the
// system writes nothing).
int WriteAll(int Handle, const void* Data, std::size_t Size) noexcept;

// Copies Length bytes from Offset of In to where Out stands (Out not opened for appending, which
// the system's copy refuses), by the system where it can (no copy through this process), else
// by reads and writes, in blocks of BlockSize. 0 or the system's error number (EIO when In ends
// early). After every block AfterBlock (when given) is told the input offset reached; when it
// answers false the copy stops with ECANCELED.
int CopyRange(int In, std::int64_t Offset, std::int64_t Length, int Out, std::size_t BlockSize,
              const std::function<bool(std::int64_t Reached)>& AfterBlock = {});

}  // namespace vvd::platform
