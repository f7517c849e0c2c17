#pragma once
// The anonymisation form's key filters: each puts on a widget a filter that lets only the
// typed characters of its set through (Backspace, Tab and the other control keys always pass,
// see key_filter.h). The slicing layer box and the MAC address list carry one; the others are
// there for the form's number, address and range edits.
#include <string_view>

#include "desktop/forms/shared/key_filter.h"

namespace vvd::desktop::anon {

inline constexpr std::string_view kNumbersAndDotsCharacters = ".0123456789";
inline constexpr std::string_view kNumbersDashesCommasCharacters = ",-0123456789";
inline constexpr std::string_view kNumbersDotsAndSlashesCharacters = "./0123456789";

inline tKeyFilter& onKeyPressNumbersAllowedOnly(QWidget& widget) { return InstallKeyFilter(widget, kDecimalDigitCharacters); }
inline tKeyFilter& onKeyPressNumbersAndDotsOnly(QWidget& widget) { return InstallKeyFilter(widget, kNumbersAndDotsCharacters); }
inline tKeyFilter& onKeyPressNumbersDashesCommasOnly(QWidget& widget) {
  return InstallKeyFilter(widget, kNumbersDashesCommasCharacters);
}
inline tKeyFilter& onKeyPressNumbersDotsAndSlashes(QWidget& widget) {
  return InstallKeyFilter(widget, kNumbersDotsAndSlashesCharacters);
}
inline tKeyFilter& onKeyPressHexAndColonsOnly(QWidget& widget) { return InstallKeyFilter(widget, kMACAddressCharacters); }

}  // namespace vvd::desktop::anon
