#pragma once
// The anonymisation form's Tools menu as plain values: "&Clear All Settings" over the form's
// state, the task description, and where the default and factory task files lie.
#include <optional>
#include <string>

#include "desktop/forms/anonymize/anon_form_state.h"

namespace vvd::desktop::anon {

// "&Clear All Settings": every layer page on "Passthrough" with its options cleared, the payload
// options off, output beside the source files, an in-memory database with reassembly at 100 ms.
// Kept as they are: the MAC list, both socket lists and their boxes, the auto-mode boxes, the
// IPv4 subnet mode, the slicing layer, offset and re-pad box, the PCAPng, VLAN removal and
// DHCPv4 mode lists, the output name, time stamp and folders, the disk-database and wipe boxes.
// The rules run once over the result.
void ClearAllSettings(AnonFormState& state);

// The short description of a task: "Payload Removal" with its truncations, "-Replacement
// Database" with the ticked database options, "+PCAPng Sanitization" with the comment handling;
// each line ends in CR LF except the comment text after the PCAPng line. Empty when none applies.
std::string TaskDescription(const AnonFormState& state);

// The task files beside the default settings folder (empty folder: nothing, so that no file is
// read or written relative to the current folder).
std::optional<std::string> DefaultTaskFile(const std::string& pathToDefaultSettings);
std::optional<std::string> FactoryTaskFile(const std::string& pathToDefaultSettings);

inline constexpr const char* kNoFactoryFileText = "Cannot determine path of factory default settings file, aborting.";
inline constexpr const char* kNoDefaultFileText = "Cannot determine path of default settings file, aborting.";

}  // namespace vvd::desktop::anon
