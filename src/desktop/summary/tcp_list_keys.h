#pragma once
// The keys of the TCP list: each combination runs one command, its modifiers compared exactly
// (the keypad modifier ignored); the mark walks only while marks exist.
#include <Qt>

namespace vvd::desktop {

enum class TCPListCommand {
  None,
  GoToRow,           // Ctrl+G
  ToggleHighlight,   // Ctrl+H
  ToggleMarker,      // Ctrl+M
  UnmarkAll,         // Ctrl+Alt+M
  PreviousMark,      // Shift+Ctrl+B
  NextMark,          // Shift+Ctrl+N
  ToggleAggregated,  // Ctrl+O
  CopyDisplayFilter,  // Ctrl+S: the "A <-> B" display filter of the selected rows
};

TCPListCommand TCPListKeyCommand(int key, Qt::KeyboardModifiers modifiers, bool marksExist) noexcept;

}  // namespace vvd::desktop
