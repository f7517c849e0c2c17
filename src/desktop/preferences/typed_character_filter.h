#pragma once
// Typed-key filter of the preferences and the small dialogs: an edit takes only the typed
// characters of its allowed set. It sits on the edit's key presses rather than being a
// QValidator, which would also refuse pasted text that the fields clean up when they are left.
// Backspace, Tab, Delete, Return, the navigation keys and every shortcut with Ctrl or Meta
// pass; pasting is not filtered.
//
//   InstallTypedCharacterFilter(*ui_->EditFileScanThreshold, kDigitCharacters);
#include <QObject>
#include <string>
#include <string_view>

class QWidget;

namespace vvd::desktop {

inline constexpr std::string_view kDigitCharacters = "0123456789";
// Database file names and the common database folder: "!", "-", ".", digits, letters, "_".
inline constexpr std::string_view kDatabaseNameCharacters =
    "!-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
// Task names: blank, "-", digits, letters, "_".
inline constexpr std::string_view kTaskNameCharacters =
    " -0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
// Rename patterns: blank, "#", "(", ")", "-", digits, "<", ">", letters, "[", "]", "_".
inline constexpr std::string_view kRenamePatternCharacters =
    " #()-0123456789<>ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_abcdefghijklmnopqrstuvwxyz";

// Whether a key press with this text passes: always with Ctrl or Meta held (shortcut), when
// the text is empty (navigation and function keys) or a control character (Backspace, Tab,
// Return, Escape, Delete), and when every character is in allowed.
bool TypedTextPasses(std::u32string_view text, bool shortcut, std::string_view allowed);

// The filter of one edit; a child of the edit, so it goes with it.
class TypedCharacterFilter : public QObject {
  Q_OBJECT

public:
  TypedCharacterFilter(QWidget& edit, std::string_view allowed);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::string allowed_;
};

TypedCharacterFilter& InstallTypedCharacterFilter(QWidget& edit, std::string_view allowed);

}  // namespace vvd::desktop
