// Pictures of the shell's windows.
#include "desktop/shell/about_form.h"
#include "desktop/support/screen_registry.h"

VVD_SCREEN(AboutBox) {
  vvd::desktop::TFormAbout about;
  screen.Save(about);
}
