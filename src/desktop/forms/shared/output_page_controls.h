#pragma once
// The widget side of the Output page (output_page.h): finds the page's controls below a form by
// their designed names, reads them into the plain record, applies the page's enabling rules,
// fills the placeholder note in the system's fixed-width font, and runs the "..." button.
//
//   output_ = std::make_unique<tOutputPageControls>(*this, tSelectFolderButtonRule::FollowsFolderEdit);
//   output_->Connect(*this);               // rules on toggled, "..." through the picker
//   output_->setFolderPicker(picker);      // tests: a scripted picker
//   output_->RegisterChecks(validity);     // the folder and the pattern count for "&Okay"
//   tOutputPageRecord page = output_->Read();
//
// The file-time box and combo are optional (the separation form has none); the folder edit is
// named LabeledEditOutputToAbsoluteDirectory unless the form says otherwise (the anonymisation
// form's LabeledEditOutputToDirectory).
#include <QString>
#include <QWidget>
#include <memory>
#include <utility>

#include "desktop/forms/shared/folder_picker.h"
#include "desktop/forms/shared/output_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace vvd::desktop {

class tFormValidity;

class tOutputPageControls {
public:
  // Throws std::runtime_error naming a required control that the form lacks.
  tOutputPageControls(QWidget& form, tSelectFolderButtonRule buttonRule,
                      const QString& absoluteEditName = QStringLiteral("LabeledEditOutputToAbsoluteDirectory"));

  tOutputPageRecord Read() const;
  // Sets the enabled flags of the folder edits, "..." and the time combo from the rules.
  void ApplyEnabling();
  // Wires the rules to the radio buttons' and the box's toggled signals (plain connections:
  // they also run while a task run restores the form) and "..." to SelectFolder (a command).
  void Connect(QObject& context);
  // Lets validity judge the folder edit (while it is enabled) and the pattern
  // (CheckOutputFolderText, CheckOutputFilenamePattern).
  void RegisterChecks(tFormValidity& validity);
  // "...": asks the picker starting at the folder edit's text; an existing folder chosen
  // becomes the edit's text, anything else (cancel, a folder gone meanwhile) changes nothing.
  void SelectFolder();
  // The picker "..." asks; the dialog service's BrowseForFolder unless replaced.
  void setFolderPicker(tFolderPicker picker) { picker_ = std::move(picker); }

  QLineEdit& SubdirectoryEdit() const { return *subdirectory_; }
  QLineEdit& AbsoluteDirectoryEdit() const { return *absolute_; }

private:
  tSelectFolderButtonRule buttonRule_;
  tFolderPicker picker_ = DialogFolderPicker();
  QRadioButton* same_;
  QRadioButton* toSubdirectory_;
  QRadioButton* toAbsolute_;
  QLineEdit* subdirectory_;
  QLineEdit* absolute_;
  QPushButton* select_;
  QLineEdit* filename_;
  QCheckBox* setFileDate_;       // optional
  QComboBox* timestampScope_;    // optional
};

// Shows the placeholder note (OutputPlaceholderHint) in the memo, in the system's fixed-width
// font so that the explanations line up.
void ShowOutputPlaceholderHint(QPlainTextEdit& memo, bool withSectionId);

}  // namespace vvd::desktop
