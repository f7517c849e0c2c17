#pragma once
// The anonymisation task's settings window ("Task Details - Anonymization"): sixteen pages
// chosen through a navigation tree, twelve replacement lists, the VLAN removal ids and the
// ICMPv4 message choice. Created once at start and reused: the main window loads a task file
// into it and shows it for new and changed tasks; a task run loads the task file into the
// unshown form and takes getAnonymizationParameters() and OutputPage().
//
// The truth is the form's state (anon_form_state.h); the widgets are synced with it. Every
// change of a control runs the enabling rules over the whole state and pushes the result back,
// so a record taken from an unshown form equals the record the shown form stands for.
//
//   TFormTaskAnonymize form;
//   if (!form.LoadSettings(taskFile)) report(form.LastError());
//   tAnonymizeParameters record = form.getAnonymizationParameters();
//   tOutputlocation location = BuildOutputLocation(form.OutputPage(), entry, true);
//
// Without a window of one's own (a task runner that loads task after task):
//   anon::tAnonRunSettings run = LoadAnonTaskRunSettings(taskFile);   // throws with the reason
#include <QDialog>
#include <memory>
#include <string>

#include "anonymization/anonymize_parameters.h"
#include "desktop/forms/anonymize/anon_form_okay_check.h"
#include "desktop/forms/anonymize/anon_form_state.h"
#include "desktop/forms/anonymize/replacement_list_actions.h"
#include "desktop/forms/shared/folder_picker.h"
#include "desktop/forms/shared/output_page.h"

namespace Ui {
class TFormTaskAnonymize;
}

class QMenu;
class QTimer;

namespace vvd {
class tConversationStorage;
class tTracefileList;
}  // namespace vvd

namespace vvd::desktop {

namespace anon {
class tAnonListSet;
class tAnonNavigationModel;
class tICMPv4TypeModel;
class TFormEditVLANID;
class TFormSelectAddresses;
class TPropertyEditLink;
struct tAnonFormLists;
}  // namespace anon

class TFormTaskAnonymize : public QDialog {
  Q_OBJECT

public:
  explicit TFormTaskAnonymize(QWidget* parent = nullptr);
  ~TFormTaskAnonymize() override;

  // Restores the form from the task file: the form first returns to its designed state (so
  // nothing of the task loaded before stays, the output folders included), then the stored
  // controls, lists and ICMPv4 checks come back and the enabling rules run. False, with the
  // reason in LastError(), when the file does not exist (it is not created) or cannot be
  // opened; database errors of an opened file propagate.
  bool LoadSettings(const std::string& filename);
  // Writes the form into a new file beside the target and puts it in place of the target, so a
  // failure leaves the old task file as it was: then the error box is shown, naming the file and
  // the reason the system or SQLite gave (TaskSettingsStoreErrorText), and false returned.
  bool SaveSettings(const std::string& filename);
  // Why the last LoadSettings or SaveSettings failed; empty after a success.
  const std::string& LastError() const noexcept { return lastError_; }

  // The record the form stands for (readRecord of State()).
  tAnonymizeParameters getAnonymizationParameters() const;
  // Sets every page from the record; the enabling rules run over the result.
  void setAnonymizationParameters(const tAnonymizeParameters& record);
  // The Output page as the runner builds each file's output location from it.
  tOutputPageRecord OutputPage() const;
  anon::tAnonRunSettings RunSettings() const;

  // The form's state: the controls as they stand, the list rows and the ICMPv4 checks.
  anon::AnonFormState State() const;
  // Puts a state into the widgets, lists and ICMPv4 tree; the enabling rules run over it.
  void setState(anon::AnonFormState state);
  // Returns the form to its designed state (the state after the enabling rules).
  void ResetToDesignedState();

  // The Tools menu: every page cleared as "&Clear All Settings" says (lists the command keeps
  // stay); the factory task loaded ("Restore &Factory Settings"); the form saved as the default
  // task ("&Set as Default Profile"). Without PathToDefaultSettings, or without the factory
  // file, a box says so and nothing changes.
  void ClearAllSettings();
  void RestoreFactorySettings();
  void SetAsDefaultProfile();
  // A short description of the task's payload, database and PCAPng settings.
  std::string GetTaskDescription() const;
  QMenu& ToolsMenu() const { return *toolsMenu_; }

  // The folder of the default task files, ending in a path delimiter; empty until set.
  const std::string& PathToDefaultSettings() const noexcept { return pathToDefaultSettings_; }
  void setPathToDefaultSettings(std::string path) { pathToDefaultSettings_ = std::move(path); }
  // The main window's capture-file list (not owned; may be null): the Okay check reads it.
  void setFileList(const tTracefileList* fileList);
  // The scanned files' conversations (not owned): the lists' lookups read it. Must be set
  // before the form is shown.
  void setConversationStore(const tConversationStorage* store);

  // Seams for tests: the file-system probes of the Okay check, the picker of the "..." buttons
  // and how the replacement dialog and the VLAN id dialog are run.
  void setFileProbes(anon::tAnonFileProbes probes);
  void setFolderPicker(tFolderPicker picker) { folderPicker_ = std::move(picker); }
  void setReplacementDialogRunner(anon::tRunDialog run);
  void setVLANIDDialogRunner(std::function<bool(anon::TFormEditVLANID&)> run) { runVLANDialog_ = std::move(run); }

  // The Okay check now, as Okay and showing run it; true when Okay is enabled.
  bool RunOkayCheck();
  // The auto mode's tick (the timer's slot, half a second after showing).
  void RunAutoModeTick();
  // The menus, for tests: the Add buttons' menu as it opens for the shown page, the list menu as
  // it opens on a list, the replacement strings menu.
  QMenu& AddButtonsMenu() const { return *addButtonsMenu_; }
  QMenu& ListMenu() const { return *listMenu_; }
  QMenu& ReplacementStringsMenu() const { return *stringsMenu_; }
  anon::tAnonListSet& Lists() const { return *lists_; }

  // The commands of the lists' buttons. Add, Edit and Remove of the ten address, port, socket
  // and VLAN lists; a double click on the MAC list acts as its Edit button.
  void ButtonEthernetMACListAddClick();
  void ButtonEthernetMACListEditClick();
  void ButtonEthernetMACListRemoveClick();
  void onVSTMACAddressListDblClick();
  void ButtonVLANListAddClick();
  void ButtonVLANListEditClick();
  void ButtonVLANListRemoveClick();
  void ButtonIPv4AddressListAddClick();
  void ButtonIPv4AddressListEditClick();
  void ButtonIPv4AddressListRemoveClick();
  void ButtonIPv4SubnetListAddClick();
  void ButtonIPv4SubnetListEditClick();
  void ButtonIPv4SubnetListRemoveClick();
  void ButtonIPv6AddressListAddClick();
  void ButtonIPv6AddressListEditClick();
  void ButtonIPv6AddressListRemoveClick();
  void ButtonIPv6SubnetListAddClick();
  void ButtonIPv6SubnetListEditClick();
  void ButtonIPv6SubnetListRemoveClick();
  void ButtonTCPPortListAddClick();
  void ButtonTCPPortListEditClick();
  void ButtonTCPPortListRemoveClick();
  void ButtonTCPSocketListAddClick();
  void ButtonTCPSocketListEditClick();
  void ButtonTCPSocketListRemoveClick();
  void ButtonUDPPortListAddClick();
  void ButtonUDPPortListEditClick();
  void ButtonUDPPortListRemoveClick();
  void ButtonUDPSocketListAddClick();
  void ButtonUDPSocketListEditClick();
  void ButtonUDPSocketListRemoveClick();
  // The VLAN removal ids: add through the VLAN id dialog (each id once), clear, remove the
  // selected one.
  void ButtonListBoxVLANActionRemoveVLANIDsAddClick();
  void ButtonListBoxVLANActionRemoveVLANIDsClearClick();
  void ButtonListBoxVLANActionRemoveVLANIDsRemoveClick();

  // The list menu of the ten lists: opened on a list (false when the list is disabled: the menu
  // stays shut), with its commands on the list it was opened on.
  bool onPopUpPopupMenuVirtualStringTrees(anon::tAnonList list, const QPoint& globalPosition);
  void PopUpMenuClearClick();
  void PopUpMenuExportClick();
  void PopUpMenuImportFromFileClick();
  void PopUpMenuImportFromConversationStoreClick();
  // The Add buttons' menu, on the address list of the page shown.
  void PopUpMenuAddButtonLookupClick();
  void onPopUpAddButtonImport();
  void PopUpMenuAddButtonAutoClick();
  // The payload strings' menu.
  void onPopUpReplacementStrings();
  void MenuImportReplacementStringsClick();
  void MenuExportReplacementStringsClick();
  // Tools opens its menu at the button's centre; the menu's enabling as it opens.
  void ButtonToolsClick();
  void onPopUpTools();
  // The "..." buttons of the replacement database's folder and the output folder.
  void ButtonSelectDBPathClick();
  void ButtonSelectOutputDirectoryClick();

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // While a cell editor of the payload or SSID list is open, Tab belongs to the editor.
  bool focusNextPrevChild(bool next) override;

private:
  friend void SaveAnonTaskState(const anon::AnonFormState& state, const std::string& filename);

  void ConnectControls();
  void MountLists();
  void MountMenus();
  // Pulls the widgets, runs the rules, pushes the result, and updates hints, marks and Okay.
  void Refresh();
  void ShowHints(const anon::AnonFormState& state);
  void ShowMarks(const anon::AnonFormState& state);
  void ShowOkayVerdict(const anon::tAnonOkayVerdict& verdict);
  anon::AnonFormState ControlsState() const;
  std::string SaveTo(const std::string& filename);
  void PrepareAddButtonsMenu();
  void ButtonOkayClick();
  void ShowFirstPage();
  void SelectFolderInto(const char* editName);
  // The commands of one list with buttons.
  template <typename Command>
  void OnList(anon::tAnonList list, Command command);

  std::unique_ptr<Ui::TFormTaskAnonymize> ui_;
  // The state of the controls as last pushed (lists live in their models).
  anon::AnonFormState state_;
  std::unique_ptr<anon::tAnonListSet> lists_;           // its models are children of the form
  anon::tICMPv4TypeModel* icmpv4Types_ = nullptr;       // a child of the form
  anon::tAnonNavigationModel* navigation_ = nullptr;    // a child of the form
  std::unique_ptr<anon::tAnonFormLists> listCommands_;
  anon::tAnonListContext listContext_;
  anon::TFormSelectAddresses* picker_ = nullptr;        // dialogs owned by the form
  anon::TFormEditVLANID* vlanDialog_ = nullptr;
  anon::TPropertyEditLink* payloadEditor_ = nullptr;
  anon::TPropertyEditLink* ssidEditor_ = nullptr;
  QMenu* addButtonsMenu_ = nullptr;
  QMenu* listMenu_ = nullptr;
  QMenu* stringsMenu_ = nullptr;
  QMenu* toolsMenu_ = nullptr;
  anon::tAnonList listMenuTarget_ = anon::tAnonList::MAC;
  QTimer* autoModeTimer_ = nullptr;
  QTimer* okayCheckTimer_ = nullptr;
  const tTracefileList* fileList_ = nullptr;
  const tConversationStorage* store_ = nullptr;
  anon::tAnonFileProbes probes_;
  tFolderPicker folderPicker_ = DialogFolderPicker();
  std::function<bool(anon::TFormEditVLANID&)> runVLANDialog_;
  std::string pathToDefaultSettings_;
  std::string lastError_;
  bool restoring_ = false;
};

// A task file's state without a window of one's own (a hidden form does the reading, so the
// format is the form's). Throws IOError with the reason when the file is missing or cannot be
// read; database and conversion errors propagate.
anon::AnonFormState LoadAnonTaskState(const std::string& filename);
anon::tAnonRunSettings LoadAnonTaskRunSettings(const std::string& filename);
// Writes a state as a task file (through a new file put in place); throws IOError on failure.
void SaveAnonTaskState(const anon::AnonFormState& state, const std::string& filename);

}  // namespace vvd::desktop
