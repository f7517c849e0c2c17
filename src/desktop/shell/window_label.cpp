/*
 * Keeps one label string for the whole process behind a getter and a setter.
 */
#include "desktop/shell/window_label.h"

namespace vvd::desktop {
namespace {

std::string& Label() {
  static std::string label;
  return label;
}

}  // namespace

// The reference is to the shared string itself, so a later SetWindowLabel changes what its holder
// sees.
const std::string& WindowLabel() { return Label(); }
void SetWindowLabel(std::string label) { Label() = std::move(label); }

}  // namespace vvd::desktop
