/*
 * Plays the user's part in a dialog: a request is recorded, then answered from the front of the
 * queue for its kind, so answers must be queued in the order the program will ask. Boxes and open,
 * save and folder pickers have separate queues, and an empty queue falls back to the escape answer
 * or an empty result.
 */
#include "desktop/support/scripted_dialogs.h"

#include <algorithm>
#include <stdexcept>

namespace vvd::test {

using desktop::BoxButton;

ScriptedDialogs::ScriptedDialogs() : installed_(*this) {}
ScriptedDialogs::~ScriptedDialogs() = default;

std::vector<std::string> ScriptedDialogs::BoxTexts() const {
  std::vector<std::string> texts;
  for (const auto& box : boxes_) texts.push_back(box.text);
  return texts;
}

// Forgets what was recorded; queued answers and the texts that make a box fail stay in force.
void ScriptedDialogs::Clear() {
  boxes_.clear();
  pickers_.clear();
}

BoxButton ScriptedDialogs::ShowBox(const desktop::BoxRequest& request) {
  // A failing box throws before it is recorded, so it is missing from Boxes() and uses up no
  // answer.
  for (const auto& part : throwParts_) {
    if (request.text.find(part) != std::string::npos) throw std::runtime_error("the box could not be shown");
  }
  boxes_.push_back(request);
  if (boxAnswers_.empty()) return desktop::EscapeAnswer(request.buttons);
  const BoxButton answer = boxAnswers_.front();
  boxAnswers_.pop_front();
  // An answer the box does not offer would be an impossible click, so it throws instead of
  // steering the program.
  if (std::find(request.buttons.begin(), request.buttons.end(), answer) == request.buttons.end()) {
    throw std::logic_error(std::string("scripted answer ") + desktop::BoxButtonName(answer) +
                           " is not a button of the box \"" + request.text + "\"");
  }
  return answer;
}

std::vector<std::string> ScriptedDialogs::OpenFiles(const desktop::FileDialogRequest& request) {
  pickers_.push_back({Picker::Kind::Open, request.title, request.filter, request.start});
  if (openAnswers_.empty()) return {};
  auto files = std::move(openAnswers_.front());
  openAnswers_.pop_front();
  return files;
}

std::string ScriptedDialogs::SaveFile(const desktop::FileDialogRequest& request) {
  pickers_.push_back({Picker::Kind::Save, request.title, request.filter, request.start});
  if (saveAnswers_.empty()) return {};
  auto file = std::move(saveAnswers_.front());
  saveAnswers_.pop_front();
  return file;
}

std::string ScriptedDialogs::PickFolder(const std::string& title, const std::string& start) {
  pickers_.push_back({Picker::Kind::Folder, title, {}, start});
  if (folderAnswers_.empty()) return {};
  auto folder = std::move(folderAnswers_.front());
  folderAnswers_.pop_front();
  return folder;
}

}  // namespace vvd::test
