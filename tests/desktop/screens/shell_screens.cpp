// Pictures of the About box and of the main window as it opens, with its detail pages.
#include <QStackedWidget>
#include <QTabWidget>

#include "desktop/app/form_main.h"
#include "desktop/dialogs/about_form.h"
#include "desktop/support/screen_registry.h"

VVD_SCREEN(AboutBox) {
  vvd::desktop::TFormAbout about;
  screen.Save(about);
}

// The main window as it opens: the Getting Started page, empty task list, QuickInfo.
VVD_SCREEN(MainWindow) {
  vvd::desktop::TFormMain main(vvd::desktop::CommandLine{});
  screen.Save(main);
}

// The pages that later show a file's details and a scan's progress, as they are laid out.
VVD_SCREEN(MainWindowDetailPages) {
  vvd::desktop::TFormMain main(vvd::desktop::CommandLine{});
  auto* details = main.findChild<QTabWidget*>("PageControlMainDetails");
  auto* status = main.findChild<QWidget*>("TabSheetProcessingStatus");
  auto* pcapng = main.findChild<QWidget*>("TabSheetPCAPngDetails");
  details->setTabVisible(details->indexOf(status), true);
  details->setTabVisible(details->indexOf(pcapng), true);
  main.findChild<QStackedWidget*>("PageControlFileList")->setCurrentIndex(1);
  details->setCurrentWidget(status);
  screen.Save(main, "status");
  main.findChild<QWidget*>("VSTFileDetails")->hide();
  details->setCurrentWidget(pcapng);
  screen.Save(main, "pcapng-not-scanned");
  main.findChild<QStackedWidget*>("PageControlProcessingStatusDetails")->setCurrentIndex(1);
  details->setCurrentWidget(status);
  screen.Save(main, "extraction");
}
