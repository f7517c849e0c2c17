/*
 * Judges each key press before its edit sees it: the event filter takes the text and modifiers
 * from the event, and TypedTextPasses decides on them.
 */
#include "desktop/preferences/typed_character_filter.h"

#include <QKeyEvent>
#include <QWidget>

namespace vvd::desktop {

bool TypedTextPasses(std::u32string_view text, bool shortcut, std::string_view allowed) {
  if (shortcut || text.empty()) return true;
  for (const char32_t character : text) {
    // A control character passes the whole text at once; what follows it is not checked.
    if (character < 0x20 || character == 0x7F) return true;
    // The range test comes before the cast, which would turn U+0131 into "1".
    if (character > 0x7F || allowed.find(static_cast<char>(character)) == std::string_view::npos) return false;
  }
  return true;
}

// The set is copied, so the caller's view need not outlive the call.
TypedCharacterFilter::TypedCharacterFilter(QWidget& edit, std::string_view allowed)
    : QObject(&edit), allowed_(allowed) {
  edit.installEventFilter(this);
}

bool TypedCharacterFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool shortcut = (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
  const std::u32string text = key->text().toStdU32String();
  // A swallowed key is consumed here and never reaches the edit.
  return !TypedTextPasses(text, shortcut, allowed_);
}

TypedCharacterFilter& InstallTypedCharacterFilter(QWidget& edit, std::string_view allowed) {
  return *new TypedCharacterFilter(edit, allowed);  // owned by the edit
}

}  // namespace vvd::desktop
