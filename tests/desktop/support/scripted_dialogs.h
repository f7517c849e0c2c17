#pragma once
// A dialog service for tests: installed for its lifetime, it records every box and picker the
// program shows and gives the answers the test set, in order. A box without a set answer gets
// its escape answer (Cancel, No, Abort, else its only button); a picker without one is
// cancelled. ThrowWhenShowing makes a box fail like a broken display would.
//
//   test::ScriptedDialogs dialogs;
//   dialogs.AnswerBox(vvd::desktop::BoxButton::Yes);
//   ... click ...
//   EXPECT_THAT(dialogs.BoxTexts(), ElementsAre("Do you really want to remove this task?"));
#include <deque>
#include <string>
#include <vector>

#include "desktop/shell/dialog_service.h"

namespace vvd::test {

class ScriptedDialogs final : public desktop::DialogService {
public:
  struct Picker {
    enum class Kind { Open, Save, Folder } kind;
    std::string title;
    std::string filter;
    std::string start;
  };

  ScriptedDialogs();
  ~ScriptedDialogs() override;

  void AnswerBox(desktop::BoxButton answer) { boxAnswers_.push_back(answer); }
  void AnswerOpen(std::vector<std::string> files) { openAnswers_.push_back(std::move(files)); }
  void AnswerSave(std::string file) { saveAnswers_.push_back(std::move(file)); }
  void AnswerFolder(std::string folder) { folderAnswers_.push_back(std::move(folder)); }
  // Boxes whose text contains part throw std::runtime_error instead of showing.
  void ThrowWhenShowing(std::string part) { throwParts_.push_back(std::move(part)); }

  const std::vector<desktop::BoxRequest>& Boxes() const { return boxes_; }
  std::vector<std::string> BoxTexts() const;
  const std::vector<Picker>& Pickers() const { return pickers_; }
  void Clear();

  desktop::BoxButton ShowBox(const desktop::BoxRequest& request) override;
  std::vector<std::string> OpenFiles(const desktop::FileDialogRequest& request) override;
  std::string SaveFile(const desktop::FileDialogRequest& request) override;
  std::string PickFolder(const std::string& title, const std::string& start) override;

private:
  desktop::ScopedDialogService installed_;
  std::vector<desktop::BoxRequest> boxes_;
  std::vector<Picker> pickers_;
  std::deque<desktop::BoxButton> boxAnswers_;
  std::deque<std::vector<std::string>> openAnswers_;
  std::deque<std::string> saveAnswers_;
  std::deque<std::string> folderAnswers_;
  std::vector<std::string> throwParts_;
};

}  // namespace vvd::test
