#pragma once
// The dialog service under every desktop test: a box or picker shown while no test installed
// its own service (ScriptedDialogs) fails the running test, instead of waiting for a click that
// never comes. It answers like the scripted service without answers.
#include "desktop/shell/dialog_service.h"

namespace vvd::test {

class UnscriptedDialogs final : public desktop::DialogService {
public:
  UnscriptedDialogs() : installed_(*this) {}

  desktop::BoxButton ShowBox(const desktop::BoxRequest& request) override;
  std::vector<std::string> OpenFiles(const desktop::FileDialogRequest& request) override;
  std::string SaveFile(const desktop::FileDialogRequest& request) override;
  std::string PickFolder(const std::string& title, const std::string& start) override;

private:
  desktop::ScopedDialogService installed_;
};

}  // namespace vvd::test
