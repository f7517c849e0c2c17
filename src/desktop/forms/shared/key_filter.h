#pragma once
// Typed-key filters of edits: an edit takes only the typed characters of its allowed set. A
// filter sits on the edit's key presses (not a QValidator, which would refuse pasted text too):
// a typed printable character outside the set is dropped; Backspace, Tab, Delete, Return, the
// navigation keys and shortcuts (Ctrl+A/C/V/X/Z and the like) always pass. Pasting, by keys,
// menu or middle click, is not filtered: the form's input check judges what it brings.
//
//   InstallKeyFilter(*ui_->EditOriginalEtherType, kEtherTypeCharacters);
//
// The sets are plain ASCII texts; the preferences, filter editor and task forms share them.
#include <QObject>
#include <string>
#include <string_view>

class QWidget;

namespace vvd::desktop {

inline constexpr std::string_view kDecimalDigitCharacters = "0123456789";
inline constexpr std::string_view kHexDigitCharacters = "0123456789ABCDEFabcdef";
// A MAC address typed with ":" separators.
inline constexpr std::string_view kMACAddressCharacters = "0123456789ABCDEFabcdef:";
// An EtherType: decimal, or hexadecimal after "0x" (lower-case letters only).
inline constexpr std::string_view kEtherTypeCharacters = "0123456789abcdefx";
// An IPv4 or IPv6 address.
inline constexpr std::string_view kIPAddressCharacters = ".0123456789:ABCDEFabcdef";
// A port or ICMP type (the input check refuses lists and ranges typed with "," and "-").
inline constexpr std::string_view kPortCharacters = ",-0123456789";
// A filter label typed in the filter editor (imported labels may hold anything).
inline constexpr std::string_view kFilterLabelCharacters =
    " #()-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_abcdefghijklmnopqrstuvwxyz";
// Database file names and the common database folder: "!", "-", ".", digits, letters, "_".
inline constexpr std::string_view kDatabaseNameCharacters =
    "!-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
// Task names: blank, "-", digits, letters, "_".
inline constexpr std::string_view kTaskNameCharacters =
    " -0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
// Rename patterns: blank, "#", "(", ")", "-", digits, "<", ">", letters, "[", "]", "_".
inline constexpr std::string_view kRenamePatternCharacters =
    " #()-0123456789<>ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_abcdefghijklmnopqrstuvwxyz";

// Whether a key press with this text is let through: true when shortcut is set (Ctrl or Meta
// held), when the text is empty (navigation and function keys) or holds a control character
// (Backspace, Tab, Return, Escape, Delete), and when every character is in allowed.
bool TypedKeyPasses(std::u32string_view text, bool shortcut, std::string_view allowed);

// The filter object of one edit (a child of the edit, so it goes with it): a line edit, or the
// editor a list makes for a cell.
class tKeyFilter : public QObject {
  Q_OBJECT

public:
  tKeyFilter(QWidget& edit, std::string_view allowed);

  const std::string& Allowed() const noexcept { return allowed_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::string allowed_;
};

// Puts a filter of the set on the edit; the edit owns it.
tKeyFilter& InstallKeyFilter(QWidget& edit, std::string_view allowed);

}  // namespace vvd::desktop
