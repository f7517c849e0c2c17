/*
 * Puts the program's questions to the user with Qt widgets and translates between its own request
 * types and Qt's. ShowBox builds a message box from a request, waits for it and maps the clicked
 * widget back to a BoxButton. OpenFiles and SaveFile share Prepare for title, filters and starting
 * place, then set their own modes; a cancelled picker gives an empty result. Each call blocks its
 * caller until the user answers, but events are handled meanwhile, so other code of the program
 * can run before it returns.
 */
#include "desktop/shell/qt_dialog_service.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

#include "desktop/shell/busy_state.h"

namespace vvd::desktop {
namespace {

// fromStdString reads the bytes as UTF-8 and toStdString writes UTF-8, so paths with non-ASCII
// characters survive the way in and back.
QString ToQt(const std::string& text) { return QString::fromStdString(text); }

QMessageBox::Icon IconOf(BoxKind kind) {
  switch (kind) {
    case BoxKind::Information: return QMessageBox::Information;
    case BoxKind::Warning: return QMessageBox::Warning;
    case BoxKind::Error: return QMessageBox::Critical;
    case BoxKind::Confirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton StandardButtonOf(BoxButton button) {
  switch (button) {
    case BoxButton::Ok: return QMessageBox::Ok;
    case BoxButton::Cancel: return QMessageBox::Cancel;
    case BoxButton::Yes: return QMessageBox::Yes;
    case BoxButton::No: return QMessageBox::No;
    case BoxButton::Abort: return QMessageBox::Abort;
    case BoxButton::Retry: return QMessageBox::Retry;
    case BoxButton::Ignore: return QMessageBox::Ignore;
  }
  return QMessageBox::NoButton;
}

QStringList NameFilters(const std::string& designedFilter) {
  QStringList filters;
  for (const std::string& filter : QtNameFilters(designedFilter)) filters << ToQt(filter);
  return filters;
}

// The dialog shared by open and save; the caller sets the mode.
void Prepare(QFileDialog& dialog, const FileDialogRequest& request) {
  dialog.setWindowTitle(ToQt(request.title));
  if (!request.filter.empty()) dialog.setNameFilters(NameFilters(request.filter));
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(ToQt(request.defaultExtension));
  if (!request.start.empty()) {
    // A start that is not an existing folder is taken as a file path: /data/run.pcap opens /data
    // with run.pcap as the chosen name, while an existing folder /data is just opened. A path that
    // does not exist also takes the second branch, so its last part becomes the suggested name.
    const QFileInfo start(ToQt(request.start));
    if (start.isDir()) {
      dialog.setDirectory(start.absoluteFilePath());
    } else {
      dialog.setDirectory(start.absolutePath());
      dialog.selectFile(start.fileName());
    }
  }
}

std::vector<std::string> Chosen(const QFileDialog& dialog) {
  std::vector<std::string> files;
  for (const QString& file : dialog.selectedFiles()) files.push_back(file.toStdString());
  return files;
}

}  // namespace

BoxButton QtDialogService::ShowBox(const BoxRequest& request) {
  const QString title = ToQt(request.title.empty() ? StandardBoxTitle(request.kind) : request.title);
  QMessageBox box(IconOf(request.kind), title, ToQt(request.text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  // Pairs each created widget with the answer it stands for, because Qt reports a click as a
  // widget.
  std::vector<std::pair<QAbstractButton*, BoxButton>> buttons;
  for (const BoxButton button : request.buttons) {
    buttons.emplace_back(box.addButton(StandardButtonOf(button)), button);
  }
  // Esc and the title bar's close must yield an answer too; with the escape button set, Qt reports
  // it as the clicked one.
  const BoxButton escape = EscapeAnswer(request.buttons);
  for (const auto& [widget, button] : buttons) {
    if (button == escape) box.setEscapeButton(widget);
  }
  if (BusyScope::IsBusy()) {
    // While work runs the window handles its events anyway (its commands refused, Abort and
    // closing live), and a modal box would make the window system's close of the main window
    // vanish: Qt passes no close to a window that a modal one blocks. The box stays over the
    // window and is waited for in a loop of its own; a close meanwhile waits for its answer.
    box.setWindowModality(Qt::NonModal);
    QEventLoop answered;
    // The box is a local variable and show returns at once, so this loop keeps it alive until
    // finished arrives.
    QObject::connect(&box, &QDialog::finished, &answered, &QEventLoop::quit);
    box.show();
    answered.exec(QEventLoop::DialogExec);
  } else {
    box.exec();
  }
  for (const auto& [widget, button] : buttons) {
    if (box.clickedButton() == widget) return button;
  }
  // Reached when no listed widget was clicked, for example when the request names no buttons and
  // Qt adds an OK of its own.
  return escape;
}

std::vector<std::string> QtDialogService::OpenFiles(const FileDialogRequest& request) {
  QFileDialog dialog(QApplication::activeWindow());
  Prepare(dialog, request);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted) return {};
  return Chosen(dialog);
}

std::string QtDialogService::SaveFile(const FileDialogRequest& request) {
  QFileDialog dialog(QApplication::activeWindow());
  Prepare(dialog, request);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Qt then returns the name of an existing file without asking, so a caller that must not
  // overwrite has to check for itself.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (dialog.exec() != QDialog::Accepted) return {};
  const std::vector<std::string> files = Chosen(dialog);
  return files.empty() ? std::string() : files.front();
}

std::string QtDialogService::PickFolder(const std::string& title, const std::string& start) {
  // A cancelled choice is a null QString, which becomes an empty string.
  return QFileDialog::getExistingDirectory(QApplication::activeWindow(), ToQt(title), ToQt(start),
                                           QFileDialog::ShowDirsOnly)
      .toStdString();
}

}  // namespace vvd::desktop
