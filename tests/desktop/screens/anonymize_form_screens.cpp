// Pictures of the anonymisation form: every page as designed, then every page on "Passthrough",
// then a task with filled lists and modes on the pages that show them, and the Output page
// warning about a missing folder.
#include <QTreeView>
#include <string>

#include "desktop/forms/anonymize/anon_form_hints.h"
#include "desktop/forms/anonymize/anon_list_set.h"
#include "desktop/forms/anonymize/anon_navigation_model.h"
#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop/support/anon_form_fixtures.h"
#include "desktop/support/screen_registry.h"
#include "storage/conversation_storage.h"

namespace {

using vvd::desktop::TFormTaskAnonymize;
using vvd::desktop::anon::tAnonNavigationModel;
using vvd::desktop::anon::tAnonPage;

// Indexed by page number, so the order has to follow tAnonPage and there must be a name for each
// of the kAnonPageCount pages. Index 14, for instance, is "output", the page used for the
// missing-folder picture.
constexpr const char* kPageNames[] = {"payload", "pcapng",  "802dot11", "ethernet", "vlan",   "tunnel",
                                      "ipv4",    "ipv6",    "icmpv4",   "icmpv6",   "tcp",    "udp",
                                      "dhcpv4",  "rtps",    "output",   "settings"};

// Changes the page through the navigation tree, so the tree's selection and the page shown agree
// in the picture. The static_cast needs the tree to use tAnonNavigationModel directly, with no
// proxy model in between.
void ShowPage(TFormTaskAnonymize& form, int page) {
  auto* tree = form.findChild<QTreeView*>("VSTNavigation");
  auto* navigation = static_cast<tAnonNavigationModel*>(tree->model());
  tree->setCurrentIndex(navigation->indexOfPage(static_cast<tAnonPage>(page)));
}

// The suffix keeps the rounds apart: page 0 is saved as "payload" and later as
// "payload-passthrough".
void SaveEveryPage(vvd::test::Screen& screen, TFormTaskAnonymize& form, const std::string& suffix) {
  for (int page = 0; page < vvd::desktop::anon::kAnonPageCount; ++page) {
    ShowPage(form, page);
    screen.Save(form, std::string(kPageNames[page]) + suffix);
  }
}

// Every folder exists and is writable, except "/missing".
vvd::desktop::anon::tAnonFileProbes Probes() {
  // Decides by the text alone and never looks at the disk, so the pictures do not depend on the
  // machine's folders. An empty path counts as missing.
  const auto exists = [](const std::string& path) { return !path.empty() && path != "/missing"; };
  return {exists, exists};
}

}  // namespace

VVD_SCREEN(TaskAnonymizeForm) {
  // Declared before the form, which receives a pointer to it, so the store is destroyed after the
  // form.
  vvd::tConversationStorage store;
  TFormTaskAnonymize form;
  form.setConversationStore(&store);
  form.setFileProbes(Probes());
  form.resize(900, 640);
  form.show();
  SaveEveryPage(screen, form, "");

  auto passthrough = vvd::desktop::anon::test::CreatedForm();
  vvd::desktop::anon::test::AllPagesToPassthrough(passthrough);
  form.setState(passthrough);
  SaveEveryPage(screen, form, "-passthrough");

  form.setState(vvd::desktop::anon::test::EveryListTask());
  // Leaves out 5, 9, 12 and 13: tunnel, icmpv6, dhcpv4 and rtps.
  for (int page : {0, 1, 2, 3, 4, 6, 7, 8, 10, 11, 14, 15}) {
    ShowPage(form, page);
    screen.Save(form, std::string(kPageNames[page]) + "-task");
  }

  auto missing = vvd::desktop::anon::test::CreatedForm();
  // The state is plain data with no button group behind it, so the old choice has to be cleared as
  // well as the new one set.
  missing.at("RadioButtonFileOutputSameDirectory").Checked = false;
  missing.at("RadioButtonFileOutputToAbsoluteDirectory").Checked = true;
  missing.at("LabeledEditOutputToDirectory").Text = "/missing";
  form.setState(missing);
  // Run after the state is set, so that the check sees "/missing", which the probes report as
  // absent.
  form.RunOkayCheck();
  ShowPage(form, 14);
  screen.Save(form, "output-missing-folder");
}
