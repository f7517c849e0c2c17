#pragma once
// Our error texts end with the routine that raised them ("Error: output file exists already:
// \"a.pcapng\" (tTaskProcessorEdit.Execute)"). The log keeps them whole for whoever reads it
// to find the code; what users read (message boxes, standard error, the status bar) leaves
// those names out.
#include <string>
#include <string_view>

namespace vvd {

// Text without the routine names it holds: every " (Class.Routine)" outside double quotes,
// where Class begins with an upper-case letter (or "t" and one) and both parts are words of
// letters, digits and "_" ("(tScanner.MergeDirectory)", "(PCAPLoader.readTraceFileheader)").
// File names stand between double quotes in our texts, so a name such as "(Trace.pcap)" in
// quotes stays; parentheses holding anything else ("(frame 12)", "(SQL: ...)") stay too.
std::string WithoutRoutineNames(std::string_view Text);

// Text with "Error: " in front, unless it says "Error" itself already ("Error: ...", "Error
// writing frame ..."): a message is never shown as "Error: Error: ...".
std::string WithErrorPrefix(std::string_view Text);

}  // namespace vvd
