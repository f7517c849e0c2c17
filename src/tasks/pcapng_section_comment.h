#pragma once
// Changing the section-header comment of a PCAPng file after its frames were written: the edit
// knows only at its end which frames a step left, and the comment at the file's start says so.
#include <string>
#include <string_view>

namespace vvd {

// Every comment option of the section header that begins the PCAPng file at Path (as this
// program writes them) that ends in Old ends in New instead; the file is written anew with that
// header (platform::ReplaceFileHead), its other blocks and modification time as they were. 0 or
// the system's error number; EINVAL when the file does not begin with a section header block
// that can be read, or a changed comment would be longer than an option holds.
int ReplaceSectionCommentEnding(const std::string& Path, std::string_view Old, std::string_view New);

}  // namespace vvd
