/*
 * Turns one key press into a command value; it neither touches the list nor keeps state, and a
 * combination it does not know gives None.
 */
#include "desktop/summary/tcp_list_keys.h"

namespace vvd::desktop {

TCPListCommand TCPListKeyCommand(int key, Qt::KeyboardModifiers modifiers, bool marksExist) noexcept {
  // Dropping the keypad bit lets a key reported with it still match. A further modifier makes the
  // comparisons fail: Ctrl+Shift+M gives None.
  const Qt::KeyboardModifiers exact = modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
  if (exact == Qt::ControlModifier) {
    switch (key) {
      case Qt::Key_G: return TCPListCommand::GoToRow;
      case Qt::Key_H: return TCPListCommand::ToggleHighlight;
      case Qt::Key_M: return TCPListCommand::ToggleMarker;
      case Qt::Key_O: return TCPListCommand::ToggleAggregated;
      case Qt::Key_S: return TCPListCommand::CopyDisplayFilter;
      default: return TCPListCommand::None;
    }
  }
  if (exact == (Qt::ControlModifier | Qt::AltModifier) && key == Qt::Key_M) return TCPListCommand::UnmarkAll;
  if (exact == (Qt::ControlModifier | Qt::ShiftModifier) && marksExist) {
    if (key == Qt::Key_B) return TCPListCommand::PreviousMark;
    if (key == Qt::Key_N) return TCPListCommand::NextMark;
  }
  return TCPListCommand::None;
}

}  // namespace vvd::desktop
