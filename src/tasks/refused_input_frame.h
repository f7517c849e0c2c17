#pragma once
// Which input frame a task names for a write error of its output. The writer counts the frames
// of its output, in the order they were handed over; users find the frames of their input. A
// writer's error names the frame whose bytes the output refused only where it knows them to be
// that frame's, with the position that frame carries from its input file
// (EWriterException::SourceFrame): a task names that input frame, or none, never the output's
// count and never the frame it happened to be handing over (frames held for reassembly, dropped
// before the writer, reordered by time or read from several files make these differ).
#include <cstdint>
#include <string>

#include "loader/trace_writer.h"

namespace vvd {

// The refused frame's index in its input file; 0 when the error names no input frame.
std::uint64_t RefusedInputFrame(const EWriterException& Failure) noexcept;
// The refused frame's input file: its position in the task's file list; 0 when none.
std::int32_t RefusedInputFile(const EWriterException& Failure) noexcept;

// Text followed by the input frame it concerns, as every task and the desktop's questions put
// it: "<Text>. Frame 7 of "/c/a.pcap""; Text alone for frame 0.
std::string WithInputFrame(std::string Text, std::uint64_t Frame, const std::string& InputName);

}  // namespace vvd
