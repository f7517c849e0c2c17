#pragma once
// Changing the first bytes of a file that must grow or shrink: the file is written anew beside
// itself (the new head, then the rest of the old content copied by the system) and put in its
// place in one step, so that a failure leaves it as it was.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vvd::platform {

struct tFileHeadRewrite {
  // The new file is made as a temporary sibling of this name (CreateTemporarySibling; of the
  // file itself when empty). A file that is itself the temporary file of an output names that
  // output here: what a crash leaves of the rewrite is then one of the output's temporary
  // siblings, which the next run that writes the output removes (CreateTemporarySibling).
  std::string TemporaryOf;
  // Told the input offset reached after each block of the copy; when it answers false the
  // rewrite stops with ECANCELED (the file as it was, nothing left beside it). A file of
  // gigabytes takes a while to copy: this is where a stop reaches the rewrite.
  std::function<bool(std::int64_t Reached)> AfterBlock;
};

// The step of the copy: at most this many bytes are copied between two AfterBlock calls.
inline constexpr std::size_t kFileHeadCopyBlock = std::size_t{4} << 20;

// Replaces the first HeadLength bytes of the file at Path by NewHead; the rest of the content and
// the modification time stay. 0 or the system's error number (EINVAL when the file is shorter
// than HeadLength, ECANCELED when How.AfterBlock stopped it); on failure the file is as it was
// and nothing is left beside it.
// The new file is not forced to the disk: a head is changed on an output its writer has still to
// put in place, and that step forces it when it replaces another file (forcing it here too would
// cost the time of writing it out once more).
int ReplaceFileHead(const std::string& Path, std::uint64_t HeadLength, std::string_view NewHead,
                    const tFileHeadRewrite& How = {});

}  // namespace vvd::platform
