/*
 * Ties the Output page's record and rules to live widgets. The constructor looks the controls up
 * once and keeps plain pointers, so the form's controls must outlive this object's use of them.
 * Read turns their state into a record; ApplyEnabling passes that record through
 * OutputPageEnabling and writes the flags back. Connect reacts to later toggles only, so the
 * starting state needs its own call of ApplyEnabling.
 */
#include "desktop/forms/shared/output_page_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QTextDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <stdexcept>

#include "desktop/forms/shared/form_validity.h"
#include "desktop/settings/form_controls.h"
#include "desktop/shell/command_guard.h"

namespace vvd::desktop {

namespace {

// Searches all descendants by type and name, so a control of the right name but another type
// counts as lacking. Throwing here lets the other methods use the required pointers without null
// tests.
template <typename T>
T* Required(QWidget& form, const QString& name) {
  T* control = form.findChild<T*>(name);
  if (control == nullptr)
    throw std::runtime_error("Error: the output page of \"" + form.objectName().toStdString() + "\" has no control \"" +
                             name.toStdString() + "\"");
  return control;
}

}  // namespace

tOutputPageControls::tOutputPageControls(QWidget& form, tSelectFolderButtonRule buttonRule,
                                         const QString& absoluteEditName)
    : buttonRule_(buttonRule),
      same_(Required<QRadioButton>(form, "RadioButtonFileOutputSameDirectory")),
      toSubdirectory_(Required<QRadioButton>(form, "RadioButtonFileOutputToSubdirectory")),
      toAbsolute_(Required<QRadioButton>(form, "RadioButtonFileOutputToAbsoluteDirectory")),
      subdirectory_(Required<QLineEdit>(form, "LabeledEditOutputToSubdirectory")),
      absolute_(Required<QLineEdit>(form, absoluteEditName)),
      select_(Required<QPushButton>(form, "ButtonSelectOutputDirectory")),
      filename_(Required<QLineEdit>(form, "EditOutputFilename")),
      setFileDate_(form.findChild<QCheckBox*>("CheckBoxSetFileDateTo")),
      timestampScope_(form.findChild<QComboBox*>("ComboBoxSetFileTimestampScope")) {}

tOutputPageRecord tOutputPageControls::Read() const {
  tOutputPageRecord page;
  page.SameDirectory = same_->isChecked();
  page.ToSubdirectory = toSubdirectory_->isChecked();
  page.ToAbsoluteDirectory = toAbsolute_->isChecked();
  page.Subdirectory = subdirectory_->text().toStdString();
  page.AbsoluteDirectory = absolute_->text().toStdString();
  page.FilenamePattern = filename_->text().toStdString();
  // Without the box this is false, and BuildOutputLocation then sets no file time.
  page.SetFileDate = setFileDate_ != nullptr && setFileDate_->isChecked();
  page.FileTimestampScope = timestampScope_ != nullptr ? timestampScope_->currentIndex() : -1;
  page.AbsoluteDirectoryControl = absolute_->objectName().toStdString();
  return page;
}

void tOutputPageControls::RegisterChecks(tFormValidity& validity) {
  // Both tooltips must be in place before this call, because Register takes the current ones as
  // the hints.
  validity.Register(*absolute_, CheckOutputFolderText);
  validity.Register(*filename_, CheckOutputFilenamePattern);
}

void tOutputPageControls::ApplyEnabling() {
  const tOutputPageEnabling enabling =
      OutputPageEnabling(Read(), OwnEnabledFlag(*toSubdirectory_), OwnEnabledFlag(*toAbsolute_), buttonRule_);
  subdirectory_->setEnabled(enabling.Subdirectory);
  // Once the edit is registered, a change of its enabled state also makes tFormValidity check
  // again, so OK follows the radio buttons.
  absolute_->setEnabled(enabling.AbsoluteDirectory);
  select_->setEnabled(enabling.SelectFolderButton);
  // With a combo but no box, Read reports SetFileDate as false, which would keep the combo
  // disabled for good; it is left alone instead.
  if (timestampScope_ != nullptr && setFileDate_ != nullptr) timestampScope_->setEnabled(enabling.FileTimestampScope);
}

void tOutputPageControls::Connect(QObject& context) {
  // Moving the choice toggles two radio buttons and so runs the rules twice; each run works from
  // the full current state. The lambdas capture this, so the object must live as long as context
  // can deliver signals.
  for (QRadioButton* radio : {same_, toSubdirectory_, toAbsolute_})
    QObject::connect(radio, &QRadioButton::toggled, &context, [this] { ApplyEnabling(); });
  if (setFileDate_ != nullptr) QObject::connect(setFileDate_, &QCheckBox::toggled, &context, [this] { ApplyEnabling(); });
  ConnectCommand(select_, &QPushButton::clicked, &context, [this] { SelectFolder(); });
}

void tOutputPageControls::SelectFolder() {
  // The picker is read at the click, so setFolderPicker also works after Connect.
  if (auto folder = PickExistingFolder(picker_, absolute_->text().toStdString()))
    absolute_->setText(QString::fromStdString(*folder));
}

void ShowOutputPlaceholderHint(QPlainTextEdit& memo, bool withSectionId) {
  // The font must be set before the metrics below are taken from it.
  memo.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  const QString text = QString::fromStdString(OutputPlaceholderHint(withSectionId));
  memo.setPlainText(text);
  // Wide and high enough for the whole note, so that no line is cut in any font.
  const QFontMetrics metrics(memo.font());
  int width = 0;
  const QStringList lines = text.split('\n');
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  // Frame and document margin count on both sides, with 4 pixels to spare: a frame of 1 and a
  // margin of 4 give 2 * (1 + 4 + 4) = 18.
  const int margins = 2 * (memo.frameWidth() + static_cast<int>(memo.document()->documentMargin()) + 4);
  memo.setMinimumSize(width + margins, static_cast<int>(lines.size()) * metrics.lineSpacing() + margins);
}

}  // namespace vvd::desktop
