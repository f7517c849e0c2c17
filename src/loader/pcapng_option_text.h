#pragma once
// Texts in PCAPng options and name records, whose length field holds at most 65,535 bytes. A
// longer text is never cut in silence: it is cut at a character boundary and ends with a line
// that says what was cut and why ("[Comment cut here: ...]"), the whole within the limit, so
// that a reader sees the text is not whole and valid UTF-8 stays valid.
#include <cstddef>
#include <string>
#include <string_view>

namespace vvd {

// The longest option value.
inline constexpr std::size_t kMaxOptionValueLength = 65'535;

// The lines that end a text cut to fit, by what holds it.
inline constexpr std::string_view kCutCommentMarker =
    "\r\n[Comment cut here: a section comment holds at most 65,535 bytes]";
inline constexpr std::string_view kCutFrameCommentMarker =
    "\r\n[Comment cut here: a frame comment holds at most 65,535 bytes]";
inline constexpr std::string_view kCutStatisticsCommentMarker =
    "\r\n[Comment cut here: a statistics comment holds at most 65,535 bytes]";
// Any other text option (section and interface descriptions, a capture filter, a DNS server's
// name).
inline constexpr std::string_view kCutTextMarker = "\r\n[Text cut here: a PCAPng option holds at most 65,535 bytes]";
// A name of a name-resolution record (which holds the address and the name's closing zero too).
inline constexpr std::string_view kCutNameMarker = "\r\n[Name cut here: a name record holds at most 65,535 bytes]";

// The longest prefix of Text of at most MaxBytes bytes that does not end inside a UTF-8
// character (a sequence cut short counts as a character started; bytes that are no UTF-8 are
// cut where they reach MaxBytes).
std::string_view CutAtUTF8Boundary(std::string_view Text, std::size_t MaxBytes) noexcept;

// A text as a value of at most MaxBytes holds it, in two pieces written one after the other:
// the whole text and no marker when it fits; else the longest start of it that ends at a
// character boundary and leaves room for Marker, and Marker. Takes no copy: the frame path
// writes frame comments through it.
struct tFittedText {
  std::string_view Kept;
  std::string_view Marker;
  std::size_t size() const noexcept { return Kept.size() + Marker.size(); }
  std::string Joined() const { return std::string(Kept).append(Marker); }
};
// Marker must be shorter than MaxBytes.
tFittedText FitText(std::string_view Text, std::string_view Marker,
                    std::size_t MaxBytes = kMaxOptionValueLength) noexcept;

}  // namespace vvd
