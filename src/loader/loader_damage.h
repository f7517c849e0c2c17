#pragma once
// Damage a reader met in its file, as one record that every program prints the same way.
//
// The readers keep their own loader messages (the texts users of the readers know); next to
// them each piece of damage is reported as a tLoaderDamage: what kind it is, what became of the
// frame, where in the file it lies and the numbers involved. The record holds nothing that
// depends on how the reader reaches its bytes, so any reader fills it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vvd {

class tTraceLoader;

enum class tDamageKind : std::uint8_t {
  dkTruncated,    // the file ends inside a record or block
  dkCorrupt,      // a record or block holds values that cannot be right
  dkUnsupported,  // a valid record the reader cannot carry whole (a frame above the maximum)
  dkIO            // the file could not be read
};
using enum tDamageKind;

// What became of the frame at the damage.
enum class tDamageEffect : std::uint8_t {
  deFrameKept,       // the frame was read whole; a value of its record is implausible
  deBlockSkipped,    // a block without frames (names, statistics) was stepped over
  deFrameCut,        // the frame was kept with fewer bytes than its record holds
  deFrameSkipped,    // the record gave no frame; reading went on after it
  deReadingStopped   // reading ended here: nothing after this point was read
};
using enum tDamageEffect;

struct tLoaderDamage {
  tDamageKind Kind = dkCorrupt;
  tDamageEffect Effect = deReadingStopped;
  std::int64_t FrameIndex = 0;   // the frame concerned, counted from 1; 0 when none
  std::uint64_t FileOffset = 0;  // where the damaged record or block starts
  std::uint64_t Claimed = 0;     // the length or value the file states
  std::uint64_t Found = 0;       // what is there, or the limit the claim exceeds
  std::string Detail;            // what is wrong, in words with the numbers

  // Damage that loses or changes frames (a frame cut or skipped, reading stopped): a program
  // that converts or scans the file counts it as failed.
  bool Fails() const noexcept { return Effect != deFrameKept && Effect != deBlockSkipped; }
};

// "truncated", "corrupt", "unsupported", "I/O error".
std::string_view DamageKindName(tDamageKind Kind) noexcept;

// "frame 12 at offset 4,530: truncated: <Detail>; reading stopped here" ("offset ..." alone
// when no frame is concerned; the effect as the last words).
std::string FormatDamage(const tLoaderDamage& Damage);

// One line of a file's damage report.
struct tDamageLine {
  std::string Text;
  bool Fails = false;  // the damage lost or changed frames (the text begins "Error: ")
};

// What Loader met damaged in its file, as every program reports it (the console programs on
// standard error, the tasks, the desktop's scan): one line per record of its list, "Error: " for
// damage that lost or changed frames and "Warning: " for the rest, then the file's name in double
// quotes and FormatDamage ("Error: \"a.pcap\": frame 12 at offset 4,530: truncated: ...;
// reading stopped here"); the records beyond the reader's list are counted in one more line
// ("... 1,234 more damaged records not listed", an error when any damage of the file lost
// frames). Empty when the file was whole.
std::vector<tDamageLine> DamageLines(const tTraceLoader& Loader, const std::string& FileName);

}  // namespace vvd
