#pragma once
// The file-size limit of a process (`ulimit -f`, RLIMIT_FSIZE). A write that would take a file
// beyond it sends the writing process SIGXFSZ, whose default action ends the program there and
// then: no message, its temporary files left behind, exit status 153 in a shell. With the
// signal ignored the write fails with EFBIG ("File too large") instead, and the programs treat
// it as every write the system refuses: the output named with that reason, its temporary file
// removed, exit code 1.
namespace vvd::platform {

// Ignores SIGXFSZ for the whole process. Every program calls it first in main, before any
// thread starts, so that no write meets the limit before.
void TreatFileSizeLimitAsWriteError() noexcept;

}  // namespace vvd::platform
