#pragma once
// Free helpers without state used all over the system: byte order, text fields and tokens,
// the value of a tag in a small XML reply, files and folders, file-name cleaning, number
// texts, a checked text-to-number conversion, the "|" hex-pattern notation and an MD5 text
// digest.
//
// Texts are UTF-8 in std::string. Positions are counted from 1 and count bytes (the same as
// characters for ASCII text); ShortenWithEllipsis alone counts characters, so that it never
// cuts a multi-byte character apart. A trimmed text has lost its leading and trailing bytes
// with a code of 32 or less. Case-insensitive searches fold the letters A-Z only; a result is
// always copied from the given text, so its case stays.
//
// Nothing here logs; only TextToUInt64 throws.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Byte order. Protocol header fields are big-endian on the wire.

constexpr std::uint16_t SwapWord(std::uint16_t value) noexcept {
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

constexpr std::uint32_t SwapLongword(std::uint32_t value) noexcept {
  return __builtin_bswap32(value);
}

// Each 32-bit half is swapped and the halves change places: all eight bytes reversed.
constexpr std::uint64_t SwapInt64(std::uint64_t value) noexcept {
  return __builtin_bswap64(value);
}

// ---------------------------------------------------------------------------------------------
// Text fields and tokens.

// The text after the first occurrence of token; empty when it does not occur (or is empty).
std::string TextAfterToken(std::string_view text, std::string_view token, bool ignoreCase = false);

// The text from position index (from 1) to the end; empty past the end; an index below 1
// counts as 1.
std::string TextFromIndex(std::string_view text, std::int64_t index);

// The text before the first occurrence of token, or with lastOccurrence before the last one
// (overlapping occurrences count: "aaa" with token "aa" gives "a"). The whole text when the
// token does not occur (or is empty).
std::string TextBeforeToken(std::string_view text, std::string_view token,
                            bool lastOccurrence = false, bool ignoreCase = false);

// The first count bytes; empty when count is 0 or negative.
std::string LeftChars(std::string_view text, std::int64_t count);

// A text beginning with a double quote loses it and, when it also ends with one, its last
// character too; otherwise a text ending with a double quote loses that character.
std::string StripQuotes(std::string_view text);

// Unchanged when at most maxLength characters long; otherwise the first (maxLength / 2 - 2)
// characters, "..." and the last (maxLength / 2 - 1) characters. For a maxLength below 4 the
// counts are clamped at 0: the result is then "...".
std::string ShortenWithEllipsis(std::string_view text, std::int64_t maxLength);

// Trims the bytes with a code of 32 or less from both ends.
std::string_view TrimText(std::string_view text) noexcept;

// ASCII-only upper and lower case.
std::string UpperCaseAscii(std::string_view text);
std::string LowerCaseAscii(std::string_view text);
// Equal when ASCII letters are compared without regard to case.
bool SameTextAscii(std::string_view a, std::string_view b) noexcept;

// The text with every character outside 7-bit ASCII replaced by one "?": a UTF-8 sequence (a
// lead byte followed by the number of continuation bytes it announces) gives one "?", and so
// does every other byte of 0x80 or above. ASCII bytes are kept as they are.
std::string ToSevenBitAscii(std::string_view text);

// 0 when the trimmed text is empty or the text equals the delimiter; otherwise the count of
// non-overlapping occurrences of the delimiter (left to right) plus 1. An empty delimiter
// never occurs.
int CountDelimitedFields(std::string_view text, std::string_view delimiter);

// The n-th field (from 1) of the text split at the delimiter, trimmed. A field number past the
// last field, or n below 1, gives an empty text.
std::string GetDelimitedField(std::string_view text, std::string_view delimiter, int n);

// The content of one element of a small XML text (the update-check reply). Tag may carry an
// attribute ("item lang=en"); the closing tag is then searched by its name only. The value
// runs to the end of the text when the closing tag is missing; it is empty when the opening
// tag is missing.
std::string GetTagValue(std::string_view text, std::string_view tag);

// ---------------------------------------------------------------------------------------------
// Files, folders and versions.

// Attribute flags of a file, in this order.
enum TFileAttribute : std::uint8_t {
  atrReadOnly,
  atrHidden,
  atrSysFile,
  atrVolumeId,
  atrDirectory,
  atrArchive,
  atrAnyFile,
};

// A set of TFileAttribute flags.
class TFileAttributes {
public:
  constexpr TFileAttributes() noexcept = default;
  constexpr TFileAttributes(std::initializer_list<TFileAttribute> flags) noexcept {
    for (const auto flag : flags) include(flag);
  }

  constexpr bool contains(TFileAttribute flag) const noexcept { return (bits_ & Bit(flag)) != 0; }
  constexpr void include(TFileAttribute flag) noexcept { bits_ = static_cast<std::uint8_t>(bits_ | Bit(flag)); }
  constexpr void exclude(TFileAttribute flag) noexcept { bits_ = static_cast<std::uint8_t>(bits_ & ~Bit(flag)); }
  constexpr bool empty() const noexcept { return bits_ == 0; }
  // Bit n stands for the flag of value n.
  constexpr std::uint8_t bits() const noexcept { return bits_; }
  static constexpr TFileAttributes FromBits(std::uint8_t bits) noexcept {
    TFileAttributes result;
    result.bits_ = static_cast<std::uint8_t>(bits & 0x7F);
    return result;
  }

  friend constexpr bool operator==(TFileAttributes, TFileAttributes) noexcept = default;

private:
  static constexpr std::uint8_t Bit(TFileAttribute flag) noexcept {
    return static_cast<std::uint8_t>(1U << flag);
  }
  std::uint8_t bits_ = 0;
};

// The attributes of a file or folder: atrDirectory for a folder, atrHidden for a name starting
// with ".", atrReadOnly when the user may not write it. Empty when it cannot be read.
std::optional<TFileAttributes> FileAttributesOf(const std::string& fileName);

// True when the file "writetest.tmp" could be created anew in the folder (a "/" is appended
// when missing); the probe file is removed at once. False for a missing folder, a denied
// access or an existing "writetest.tmp".
bool IsDirectoryWritable(const std::string& directory);

// An absolute name is returned when that file exists; otherwise the current folder with "/"
// and name, when that file exists; else an empty text.
std::string FindFileInCurrentDir(const std::string& name);

// The size of the file in bytes; -1 when it cannot be read.
std::int64_t FileSizeOf(const std::string& fileName);

// "major.minor.release build n" of one of our own programs; "0" for any other file and for a
// file that cannot be read.
std::string FileVersionText(const std::string& fileName);

// The user's application-data folder with a trailing "/"; empty when unknown.
std::string AppDataFolder();

// The temporary folder with a trailing "/".
std::string TempFolder();

// A text usable as a file name: RepairMojibake, then "/", "\", ":", ";", "|", "=" become "-",
// "*" becomes "+", "?" is removed, a double quote becomes a blank, "[" and "<" become "(",
// "]" and ">" become ")", and CR LF becomes a blank.
std::string SanitizeFilename(std::string_view text);

// Replaces common sequences of UTF-8 text that was once read as Windows-1252 ("â€™" and the
// like) by what they stood for.
std::string RepairMojibake(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Numbers and digests.

// The decimal number; above 1,024 the quotient by 1,024 with two decimals and " k", above
// 2^20 by 2^20 and " M", above 2^30 by 2^30 and " G" ("1,024.00 k"). Exactly 1,024 stays "1024".
std::string SizeToText(std::int64_t bytes);

// "1,234,567"; a minus sign stays in front.
std::string ThousandsText(std::int64_t value);

// Checked conversion: the trimmed text, in decimal, or in hexadecimal after a "$" (at most 16
// digits; "$" alone is 0). Fails on an empty text, a "-" in front, any other character and a
// decimal value above 2^64 - 1. value is written only on success.
bool TryTextToUInt64(std::string_view text, std::uint64_t& value) noexcept;

// TryTextToUInt64; throws ConversionError("Invalid uint64 value") on failure.
std::uint64_t TextToUInt64(std::string_view text);

// The MD5 digest of the UTF-8 bytes of the text as 32 upper-case hexadecimal digits.
std::string MD5HexOfText(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Hex patterns: the notation of binary replacement values. Sections are separated by "|";
// sections 1, 3, 5, ... are literal text (taken as they are, blanks included) and sections
// 2, 4, ... are pairs of hexadecimal digits in which blanks (any byte with a code of 32 or
// less) are ignored:
// "ab|0d 0a|cd" stands for "ab", 0x0D, 0x0A, "cd".

// True when every byte is 0-9, A-F or a-f; true for the empty text.
bool IsHexText(std::string_view text) noexcept;

// True when the pattern has an odd number of sections (CountDelimitedFields at "|") and every
// even section, blanks removed, passes IsHexText.
bool IsHexPatternValid(std::string_view pattern);

// The number of bytes a valid pattern stands for: the lengths of the literal sections plus
// half (rounded down) of the digit count of each hex section. 0 for a pattern that is not
// valid.
std::int64_t HexPatternByteLength(std::string_view pattern);

// The bytes of one hex section: blanks are removed, then each pair of digits from the start
// gives one byte (a trailing single digit is ignored). A section holding anything but
// hexadecimal digits and blanks is refused: the result is then empty.
std::string HexPatternToBytes(std::string_view hexSection);

// The bytes a pattern stands for: a text without "|" is taken as it is; a valid pattern gives
// its literal sections and the bytes of its hex sections joined; an invalid pattern gives an
// empty text.
std::string HexPatternToBinary(std::string_view pattern);

}  // namespace vvd
