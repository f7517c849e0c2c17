#pragma once
// Changing the first bytes of a file that must grow or shrink: the file is written anew beside
// itself (the new head, then the rest of the old content copied by the system) and put in its
// place in one step, so that a failure leaves it as it was.
#include <cstdint>
#include <string>
#include <string_view>

namespace vvd::platform {

// Replaces the first HeadLength bytes of the file at Path by NewHead; the rest of the content and
// the modification time stay. 0 or the system's error number (EINVAL when the file is shorter
// than HeadLength); on failure the file is as it was and nothing is left beside it.
// The new file is not forced to the disk: a head is changed on an output its writer has still to
// put in place, and that step forces it when it replaces another file (forcing it here too would
// cost the time of writing it out once more).
int ReplaceFileHead(const std::string& Path, std::uint64_t HeadLength, std::string_view NewHead);

}  // namespace vvd::platform
