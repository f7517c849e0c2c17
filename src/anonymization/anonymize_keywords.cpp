/*
 * Holds a compile-time table of words for each supported enumeration and converts both ways
 * between values and settings text. KeywordOf and KeywordToEnum are written once as templates and
 * scan the table chosen by the enumeration type, so a new word needs only a table entry. The
 * tables are constant and the functions keep no state, so calls may come in any order. The
 * explicit instantiations at the end make the two templates available to other source files.
 */
#include "anonymization/anonymize_keywords.h"

#include <array>
#include <cstddef>

#include "base/general_helpers.h"

namespace vvd {
namespace {

// One word of an enumeration. A word that is only read (an accepted alternative) is not
// written.
template <class E>
struct Word {
  // Two entries may share a value, as simReplaceGeneric does, provided one of them is the written
  // form.
  E value;
  std::string_view text;  // as written; read without regard to case
  bool written = true;
};

// Declared without a body, so using an enumeration that has no specialization stops at compile
// time instead of silently finding no words.
template <class E>
struct Words;  // Words<E>::list: the words of E

template <>
struct Words<tPayloadRemovalMode> {
  static constexpr std::array<Word<tPayloadRemovalMode>, 3> list{{
      {prmCut, "Cut"}, {prmZero, "Zero"}, {prmString, "String"}}};
};
template <>
struct Words<tSanitizeCommentsScope> {
  static constexpr std::array<Word<tSanitizeCommentsScope>, 4> list{{
      {scsNone, "None"}, {scsFile, "File"}, {scsPacket, "Packet"}, {scsBoth, "Both"}}};
};
template <>
struct Words<tSanitizeCommentsMode> {
  static constexpr std::array<Word<tSanitizeCommentsMode>, 3> list{{
      {scmNone, "None"}, {scmRemoveAll, "RemoveAll"}, {scmAsk, "Ask"}}};
};
template <>
struct Words<tSanitizeIHBMode> {
  // "ReplaceGeneric" reads as simReplaceGeneric, but writing that value gives "GenerateName", so a
  // file that is read and saved again changes to the written word.
  static constexpr std::array<Word<tSanitizeIHBMode>, 5> list{{{simNone, "None"},
                                                               {simReplaceGeneric, "GenerateName"},
                                                               {simReplaceGeneric, "ReplaceGeneric", false},
                                                               {simSetToBlank, "SetToBlank"},
                                                               {simAsk, "Ask"}}};
};
template <>
struct Words<tSanitizeCaptureFilterMode> {
  static constexpr std::array<Word<tSanitizeCaptureFilterMode>, 3> list{{
      {cfmNone, "None"}, {cfmRemoveFilter, "RemoveFilter"}, {cfmKeepFilter, "KeepAsIs"}}};
};
template <>
struct Words<tSanitizeNRBMode> {
  static constexpr std::array<Word<tSanitizeNRBMode>, 4> list{{
      {snmNone, "None"}, {snmReplaceIPs, "ReplaceIPs"}, {snmRemoveBlock, "RemoveBlock"}, {snmAsk, "Ask"}}};
};
template <>
struct Words<tVLANRemoveMode> {
  // "RemoveAll" also begins two longer words; they stay distinct because whole texts are compared,
  // not prefixes.
  static constexpr std::array<Word<tVLANRemoveMode>, 4> list{{{vrmNone, "None"},
                                                              {vrmRemoveAll, "RemoveAll"},
                                                              {vrmRemoveAllListed, "RemoveAllListed"},
                                                              {vrmRemoveAllUnlisted, "RemoveAllUnlisted"}}};
};
template <>
struct Words<tPrivateAddressRandomMode> {
  static constexpr std::array<Word<tPrivateAddressRandomMode>, 3> list{{
      {parRandomizeToPrivate, "RandomizeToPrivate"},
      {parRandomizeFullRange, "RandomizeFullRange"},
      {parKeepOriginal, "KeepOriginal"}}};
};
template <>
struct Words<tRecalculateCRCMode> {
  static constexpr std::array<Word<tRecalculateCRCMode>, 4> list{{
      {rcmKeepCRC, "KeepCRC"}, {rcmKeepBadCRC, "KeepBadCRC"}, {rcmFixZeroCRC, "FixZeroCRC"}, {rcmFixAll, "FixAll"}}};
};
template <>
struct Words<tIPv6RandomizationMode> {
  // Reading takes both "None" and "KeepAsIs" for iprNone; writing gives "None".
  static constexpr std::array<Word<tIPv6RandomizationMode>, 6> list{{
      {iprNone, "None"},
      {iprNone, "KeepAsIs", false},
      {iprRandomizeAndKeepPrefix, "RandomizeAndKeepPrefix"},
      {iprRandomizeBothAndKeepPrefix, "RandomizeBothAndKeepPrefix"},
      {iprFullStatelessRandomization, "FullStatelessRandomization"},
      {iprBlackMarker, "BlackMarker"}}};
};
template <>
struct Words<tAYIYAIdentSanitization> {
  // An empty table still has to exist for the templates to compile; with it, each value has no
  // keyword and each text reads as ordinal 0.
  static constexpr std::array<Word<tAYIYAIdentSanitization>, 0> list{};
};
template <>
struct Words<tAYIYASignatureSanitization> {
  static constexpr std::array<Word<tAYIYASignatureSanitization>, 0> list{};
};
template <>
struct Words<tDHCPv4ReplaceHostNameMode> {
  static constexpr std::array<Word<tDHCPv4ReplaceHostNameMode>, 2> list{{
      {rhnSetToZeroString, "SetToZeroString"}, {rhnUsePlaceholders, "UsePlaceHolders"}}};
};
template <>
struct Words<tLocationType> {
  static constexpr std::array<Word<tLocationType>, 3> list{{
      {ltSameDirectory, "SamePath"}, {ltSubdirectory, "SubPath"}, {ltAbsoluteDirectory, "AbsolutePath"}}};
};
template <>
struct Words<tFileTimestampMode> {
  // The same word can belong to different enumerations: "KeepAsIs" is the written form of tsmNone
  // here, while "None" is not a word of this table.
  static constexpr std::array<Word<tFileTimestampMode>, 4> list{{
      {tsmNone, "KeepAsIs"}, {tsmOriginalFile, "Original"}, {tsmFirstFrame, "FirstFrame"}, {tsmLastFrame, "LastFrame"}}};
};

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run and the caller
// owns nothing.
template <class E>
std::string_view KeywordOf(E value) noexcept {
  // Entries marked as not written are passed over, so the result doesn't depend on whether an
  // alternative stands before or after the written word.
  for (const auto& word : Words<E>::list)
    if (word.value == value && word.written) return word.text;
  // EnumToKeyword relies on this empty view to report that a value has no keyword.
  return {};
}

template <class E>
E KeywordToEnum(std::string_view text) noexcept {
  // The written flag is ignored here, which is what lets the alternatives be read.
  for (const auto& word : Words<E>::list)
    if (SameTextAscii(text, word.text)) return word.value;
  return static_cast<E>(0);
}

// The result is a three-way code, not a truth value: "FALSE" gives 2, which is nonzero, and "yes"
// gives 0. Compare it with 1 or 2 instead of testing it as a bool.
int TextToBooleanCode(std::string_view text) noexcept {
  if (SameTextAscii(text, "true")) return 1;
  if (SameTextAscii(text, "false")) return 2;
  return 0;
}

// The template bodies are visible only in this source file, so an enumeration needs both a word
// table above and a line below; without the line, callers elsewhere fail to link. The macro
// supplies the final semicolon itself.
#define VVD_KEYWORD_ROUTINES(E)                           \
  template std::string_view KeywordOf<E>(E value) noexcept; \
  template E KeywordToEnum<E>(std::string_view text) noexcept;

VVD_KEYWORD_ROUTINES(tPayloadRemovalMode)
VVD_KEYWORD_ROUTINES(tSanitizeCommentsScope)
VVD_KEYWORD_ROUTINES(tSanitizeCommentsMode)
VVD_KEYWORD_ROUTINES(tSanitizeIHBMode)
VVD_KEYWORD_ROUTINES(tSanitizeCaptureFilterMode)
VVD_KEYWORD_ROUTINES(tSanitizeNRBMode)
VVD_KEYWORD_ROUTINES(tVLANRemoveMode)
VVD_KEYWORD_ROUTINES(tPrivateAddressRandomMode)
VVD_KEYWORD_ROUTINES(tRecalculateCRCMode)
VVD_KEYWORD_ROUTINES(tIPv6RandomizationMode)
VVD_KEYWORD_ROUTINES(tAYIYAIdentSanitization)
VVD_KEYWORD_ROUTINES(tAYIYASignatureSanitization)
VVD_KEYWORD_ROUTINES(tDHCPv4ReplaceHostNameMode)
VVD_KEYWORD_ROUTINES(tLocationType)
VVD_KEYWORD_ROUTINES(tFileTimestampMode)

#undef VVD_KEYWORD_ROUTINES

}  // namespace vvd
