/*
 * Swallows typed characters outside an edit's set before the edit handles them: eventFilter reads
 * a key press, and TypedKeyPasses judges its text.
 */
#include "desktop/forms/shared/key_filter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace vvd::desktop {

bool TypedKeyPasses(std::u32string_view text, bool shortcut, std::string_view allowed) {
  if (shortcut || text.empty()) return true;
  for (const char32_t c : text) {
    // One control character passes the whole text, so this scan finishes before the set is
    // consulted: Backspace comes as 0x08, which no set holds.
    if (c < 0x20 || c == 0x7F) return true;
  }
  for (const char32_t c : text) {
    // The range test must precede the cast, which could fold a larger code point onto ASCII:
    // U+0130 would become 0x30, the digit 0.
    if (c > 0x7F || allowed.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

tKeyFilter::tKeyFilter(QWidget& edit, std::string_view allowed) : QObject(&edit), allowed_(allowed) {
  edit.installEventFilter(this);
}

bool tKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool shortcut = (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0 ||
                        key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Undo) ||
                        key->matches(QKeySequence::Redo);
  if (TypedKeyPasses(key->text().toStdU32String(), shortcut, allowed_)) return QObject::eventFilter(watched, event);
  return true;  // dropped
}

tKeyFilter& InstallKeyFilter(QWidget& edit, std::string_view allowed) {
  return *new tKeyFilter(edit, allowed);  // owned by the edit
}

}  // namespace vvd::desktop
