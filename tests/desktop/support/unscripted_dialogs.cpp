/*
 * Turns each dialog request into a test failure that quotes the request's text or title, then
 * gives an answer at once so that the code under test can carry on.
 */
#include "desktop/support/unscripted_dialogs.h"

#include <gtest/gtest.h>

namespace vvd::test {

desktop::BoxButton UnscriptedDialogs::ShowBox(const desktop::BoxRequest& request) {
  ADD_FAILURE() << "unexpected box: \"" << request.text << "\"";
  // ADD_FAILURE records the failure without leaving the function, so an answer is still returned.
  return desktop::EscapeAnswer(request.buttons);
}

std::vector<std::string> UnscriptedDialogs::OpenFiles(const desktop::FileDialogRequest& request) {
  ADD_FAILURE() << "unexpected open dialog \"" << request.title << "\"";
  return {};
}

std::string UnscriptedDialogs::SaveFile(const desktop::FileDialogRequest& request) {
  ADD_FAILURE() << "unexpected save dialog \"" << request.title << "\"";
  return {};
}

std::string UnscriptedDialogs::PickFolder(const std::string& title, const std::string&) {
  ADD_FAILURE() << "unexpected folder picker \"" << title << "\"";
  return {};
}

}  // namespace vvd::test
