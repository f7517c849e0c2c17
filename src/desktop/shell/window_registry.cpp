/*
 * Owns the program's windows, one slot per WindowId, and gives them out by id. The constructor
 * makes the object the current registry, AdoptMain takes the main window, Provide stores factories
 * and CreateAll builds the windows from them. AdoptMain must come before CreateAll, and a factory
 * provided after CreateAll has no effect until CreateAll runs again.
 */
#include "desktop/shell/window_registry.h"

#include <stdexcept>

namespace vvd::desktop {
namespace {

ProgramWindows*& CurrentRegistry() {
  static ProgramWindows* current = nullptr;
  return current;
}

std::size_t IndexOf(WindowId id) { return static_cast<std::size_t>(id); }

}  // namespace

const std::array<std::string_view, kProgramWindowCount>& ProgramWindowClassNames() {
  // The position of a name is its WindowId value, so both lists must change together. A name too
  // many fails to compile, but a missing one only leaves an empty view at the end.
  static constexpr std::array<std::string_view, kProgramWindowCount> kNames = {
      "TFormMain",
      "TFormSelectTask",
      "TFormTaskSeparation",
      "TFormPreferences",
      "TFormTaskEdit",
      "TFormReplacementDetails",
      "TFormEditVLANID",
      "TFormUpdateNotification",
      "TFormAbout",
      "TFormTaskAnonymize",
      "TFormTaskMerge",
      "TFormEditInterface",
      "TFormEditFilter",
      "TFormSelectAddresses",
      "TFormConversationSummary",
      "TFormConfigureConversationDisplay",
      "TFormSelectAnonConversations",
      "TFormTaskExtract",
      "TDataModuleMain",
      "TFormMultiFileExtractSettings",
      "TFormEditMetaData",
      "TFormImportFilterFromFile",
      "TFormFQDNEditor",
      "TFormRenameFiles",
      "TFormDebugDetails",
      "TFormGoToDialog",
      "TFormWindowLabel",
  };
  return kNames;
}

std::string_view ClassNameOf(WindowId id) { return ProgramWindowClassNames()[IndexOf(id)]; }

ProgramWindows::ProgramWindows() {
  if (CurrentRegistry() != nullptr) throw std::logic_error("only one window registry may exist at a time");
  CurrentRegistry() = this;
}

ProgramWindows::~ProgramWindows() {
  DestroyAll();
  // Cleared only after the windows are gone, so a window's destructor can still find the windows
  // that are destroyed after it.
  CurrentRegistry() = nullptr;
}

void ProgramWindows::AdoptMain(std::unique_ptr<QWidget> main) { main_ = std::move(main); }

void ProgramWindows::Provide(WindowId id, Factory factory) {
  if (id == WindowId::FormMain || id == WindowId::DataModuleMain) {
    throw std::logic_error("the main window and the data module have no factory");
  }
  factories_[IndexOf(id)] = std::move(factory);
}

void ProgramWindows::CreateAll() {
  if (main_ == nullptr) throw std::logic_error("the main window is created first");
  for (std::size_t i = 0; i < kProgramWindowCount; ++i) {
    // A filled slot is skipped, so a second call creates only what is missing and leaves existing
    // windows alone.
    if (factories_[i] && windows_[i] == nullptr) windows_[i] = factories_[i](*main_);
  }
}

QWidget* ProgramWindows::Main() const { return main_.get(); }

QWidget* ProgramWindows::Window(WindowId id) const {
  // The main window is kept in main_ and not in slot 0, which stays empty; CreatedCount can
  // therefore add the two without counting it twice.
  if (id == WindowId::FormMain) return main_.get();
  return windows_[IndexOf(id)].get();
}

std::size_t ProgramWindows::CreatedCount() const {
  std::size_t count = main_ != nullptr ? 1 : 0;
  for (const auto& window : windows_) count += window != nullptr ? 1U : 0U;
  return count;
}

ProgramWindows* ProgramWindows::Current() { return CurrentRegistry(); }

void ProgramWindows::DestroyAll() {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) it->reset();
  main_.reset();
}

}  // namespace vvd::desktop
