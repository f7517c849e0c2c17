#pragma once
// Windows-1252, the single-byte code page that payload replacement strings and 802.11 SSIDs
// are kept in: a list row holds the bytes a frame is searched for, while the task file and
// the screen hold UTF-8 text. The table is our own, so the conversion does not depend on
// which codecs the toolkit was built with.
//
// The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// control characters of the same number, as Windows itself converts them, so every byte
// survives the round trip bytes -> UTF-8 -> bytes. A character that has no Windows-1252 byte,
// and every byte of malformed UTF-8, becomes "?".
#include <string>
#include <string_view>

namespace vvd {

std::string Windows1252ToUTF8(std::string_view bytes);
std::string UTF8ToWindows1252(std::string_view text);

}  // namespace vvd
