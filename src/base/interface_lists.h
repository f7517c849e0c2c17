#pragma once
// On which capture interfaces of which capture files an endpoint, a conversation or a name
// resolution was seen: a list of file indexes, each with the set of interface numbers seen in
// that file, its text form (stored in the intelligence database and shown in the summary),
// its parsing, and the add, merge and compare operations used when frames and files are
// folded together.
//
// Interface numbers run from 0 to 255 (the capture-interface table of a file has 256 slots);
// every one of them has its own bit. A number outside 0..255 marks nothing.
//
// Text form of a list: one entry alone is written as its interface numbers only ("0,2"); two
// or more entries as "file/numbers" joined by ";" ("1/0;3/1"). Reading takes "file/numbers"
// fields only, so the reader of a single-file database row puts the row's file index and "/"
// in front of the stored text.
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/inline_list.h"

namespace vvd {

// The frame's place: which file (its index in the file set or database) and which capture
// interface within that file.
struct tAbsoluteFileInterface {
  std::int32_t FileIndex = 0;
  std::uint32_t InterfaceIndex = 0;

  void initialize() noexcept { *this = {}; }
  void initialize(std::int32_t InitialFileIndex, std::uint32_t InitialInterfaceIndex) noexcept {
    FileIndex = InitialFileIndex;
    InterfaceIndex = InitialInterfaceIndex;
  }

  friend bool operator==(const tAbsoluteFileInterface&, const tAbsoluteFileInterface&) noexcept = default;
};

// A set of interface numbers 0..255, one bit each.
class tInterfaceFlagSet {
public:
  static constexpr std::uint32_t kSize = 256;

  constexpr tInterfaceFlagSet() noexcept = default;

  // Numbers outside 0..kSize-1 are not members and are not added.
  constexpr void set(std::int64_t index) noexcept {
    if (index < 0 || index >= kSize) return;
    const auto i = static_cast<std::uint32_t>(index);
    words_[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  constexpr bool test(std::int64_t index) const noexcept {
    if (index < 0 || index >= kSize) return false;
    const auto i = static_cast<std::uint32_t>(index);
    return ((words_[i / 64] >> (i % 64)) & 1U) != 0;
  }
  constexpr bool none() const noexcept {
    return (words_[0] | words_[1] | words_[2] | words_[3]) == 0;
  }
  constexpr int count() const noexcept {
    int result = 0;
    for (const auto word : words_) result += std::popcount(word);
    return result;
  }
  constexpr void clear() noexcept { words_ = {}; }

  constexpr tInterfaceFlagSet& operator|=(const tInterfaceFlagSet& other) noexcept {
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] |= other.words_[i];
    return *this;
  }
  friend constexpr tInterfaceFlagSet operator|(tInterfaceFlagSet a, const tInterfaceFlagSet& b) noexcept {
    return a |= b;
  }
  // Word by word (a byte compare of the words would be a library call; sets are compared for
  // every frame the conversation storage files).
  friend constexpr bool operator==(const tInterfaceFlagSet& a, const tInterfaceFlagSet& b) noexcept {
    return ((a.words_[0] ^ b.words_[0]) | (a.words_[1] ^ b.words_[1]) | (a.words_[2] ^ b.words_[2]) |
            (a.words_[3] ^ b.words_[3])) == 0;
  }

  // Calls visit(number) for every member in ascending order.
  template <class Visit>
  constexpr void forEach(Visit&& visit) const {
    for (std::uint32_t w = 0; w < words_.size(); ++w) {
      std::uint64_t bits = words_[w];
      while (bits != 0) {
        const auto bit = static_cast<std::uint32_t>(std::countr_zero(bits));
        visit(w * 64 + bit);
        bits &= bits - 1;
      }
    }
  }

  // Bits 0..63 (the numbers below 64), for callers that store a word.
  constexpr std::uint64_t lowWord() const noexcept { return words_[0]; }

private:
  std::array<std::uint64_t, 4> words_{};
};

// Interface numbers.
using tInterfaceIndexList = std::vector<std::int32_t>;

// One file and the interfaces seen in it.
struct tInterfaceFileIDEntry {
  std::int32_t FileIndex = 0;
  tInterfaceFlagSet InterfaceFlags;

  // File 0, no interface.
  void initialize() noexcept { *this = {}; }
  // That file, and only that interface.
  void initialize(std::int32_t InitFileIndex, std::uint32_t InitInterfaceIndex) noexcept;
  void initialize(const tAbsoluteFileInterface& AbsoluteIndex) noexcept;
  // Parses one entry text "file/n,n,...". A blank text or "/" alone leaves the entry as it
  // is; a file index of 0 or below (or none) gives file 0 without interfaces; interface
  // numbers are added to those already set; numbers outside 0..255 (negative ones included)
  // and fields without digits are ignored. Numbers are read leniently and never raise.
  void initialize(std::string_view ValueAsString);

  void MarkInterfaceIndexActive(std::int64_t Index) noexcept { InterfaceFlags.set(Index); }

  // The interface numbers in ascending order joined by ","; empty when none.
  std::string toString() const;
  // The same numbers as a list.
  tInterfaceIndexList GetInterfaceIndexList() const;

  friend bool operator==(const tInterfaceFileIDEntry&, const tInterfaceFileIDEntry&) noexcept = default;
};

// Entries in the order their files were first added; one entry per file when built with
// AddInterfaceFileID. The first entry lives inside the list: a record seen in one file (the
// usual case, and every record built from a frame) keeps its list without a heap block.
using tInterfaceFileIDList = tInlineList<tInterfaceFileIDEntry, 1>;

tInterfaceFileIDList CopyInterfaceFileIDList(const tInterfaceFileIDList& source);

// Empty for an empty list; one entry: its interface numbers only (no file index); several:
// "file/numbers" per entry joined by ";" (an entry without interfaces gives "file/").
std::string InterfaceFileIDListToText(const tInterfaceFileIDList& list);

// The text split at ";", each field parsed as one entry starting from an empty entry (so
// every field gives one entry); an empty or blank text gives an empty list.
tInterfaceFileIDList TextToInterfaceFileIDList(std::string_view text);

// The first entry of the list with the entry's file gets the entry's interfaces added;
// without one the entry is appended.
void AddInterfaceFileID(tInterfaceFileIDList& list, const tInterfaceFileIDEntry& entry);

// A new list; neither input changes. Two lists of one entry each for the same file give one
// entry with the interfaces of both; otherwise a copy of a with every entry of b added, in
// b's order, as AddInterfaceFileID adds it.
tInterfaceFileIDList MergeInterfaceFileIDLists(const tInterfaceFileIDList& a, const tInterfaceFileIDList& b);

// True when the list is empty or has an entry for that file.
bool FileIndexExistsInList(const tInterfaceFileIDList& list, std::int32_t FileIndex);

// Two lists of one entry each: the same file. Otherwise lists of equal length whose every
// file of a is in b (two empty lists are the same). Else false.
bool SameInterfaceFiles(const tInterfaceFileIDList& a, const tInterfaceFileIDList& b);

}  // namespace vvd
