#pragma once
// The windows of the program, created once at start in one fixed order and living until the
// program ends. The main window is the first; every other window is plugged in by its area with
// a factory (the application's RegisterProgramWindows, app/program_windows.cpp), at its own place
// in the order, made with the main window as its parent. A window without a factory is skipped:
// the program runs with the windows built so far.
//
//   // app/program_windows.cpp, one line per window:
//   windows.Provide(WindowId::FormTaskEdit, [](QWidget& main) { return std::make_unique<TFormTaskEdit>(&main); });
//   // anywhere in the window thread:
//   if (auto* form = FindProgramWindow<TFormTaskEdit>(WindowId::FormTaskEdit)) form->exec();
//
// At the end the other windows are destroyed first, in reverse creation order, then the main
// window (which frees its task list, then its file set): no window outlives the file list it
// borrowed.
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string_view>

namespace vvd::desktop {

// In creation order.
enum class WindowId {
  FormMain,
  FormSelectTask,
  FormTaskSeparation,
  FormPreferences,
  FormTaskEdit,
  FormReplacementDetails,
  FormEditVLANID,
  FormUpdateNotification,
  FormAbout,
  FormTaskAnonymize,
  FormTaskMerge,
  FormEditInterface,
  FormEditFilter,
  FormSelectAddresses,
  FormConversationSummary,
  FormConfigureConversationDisplay,
  FormSelectAnonConversations,
  FormTaskExtract,
  // Holds no window: its open and save dialogs are functions of the areas that use them.
  DataModuleMain,
  FormMultiFileExtractSettings,
  FormEditMetaData,
  FormImportFilterFromFile,
  FormFQDNEditor,
  FormRenameFiles,
  FormDebugDetails,
  FormGoToDialog,
  FormWindowLabel,
};

inline constexpr std::size_t kProgramWindowCount = 27;

// The class names in creation order ("TFormMain", ..., "TFormWindowLabel").
const std::array<std::string_view, kProgramWindowCount>& ProgramWindowClassNames();
std::string_view ClassNameOf(WindowId id);

class ProgramWindows {
public:
  using Factory = std::function<std::unique_ptr<QWidget>(QWidget& main)>;

  // Becomes the registry FindProgramWindow asks (one at a time).
  ProgramWindows();
  // Destroys the windows in the order described above.
  ~ProgramWindows();
  ProgramWindows(const ProgramWindows&) = delete;
  ProgramWindows& operator=(const ProgramWindows&) = delete;

  // The main window, created before the registry is filled; owned from now on.
  void AdoptMain(std::unique_ptr<QWidget> main);
  // The factory of a window other than the main window and the data module.
  void Provide(WindowId id, Factory factory);
  // Creates every provided window in creation order (after AdoptMain).
  void CreateAll();

  QWidget* Main() const;
  // The window, or null when it was not provided or not yet created.
  QWidget* Window(WindowId id) const;
  template <typename T>
  T* Find(WindowId id) const {
    return qobject_cast<T*>(Window(id));
  }

  // How many windows exist, the main window included.
  std::size_t CreatedCount() const;

  // The registry of the running program; null when none exists.
  static ProgramWindows* Current();

  // Destroys the windows now (the destructor does nothing more afterwards).
  void DestroyAll();

private:
  std::array<Factory, kProgramWindowCount> factories_;
  std::array<std::unique_ptr<QWidget>, kProgramWindowCount> windows_;
  std::unique_ptr<QWidget> main_;
};

template <typename T>
T* FindProgramWindow(WindowId id) {
  ProgramWindows* windows = ProgramWindows::Current();
  return windows == nullptr ? nullptr : windows->Find<T>(id);
}

}  // namespace vvd::desktop
