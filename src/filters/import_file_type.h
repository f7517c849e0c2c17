#pragma once
// Which of the three import readers a chosen file is for, asked in this order: a capture file
// (its first bytes name a capture format) is a beacon file; else a name ending exactly in
// ".csv" is a CSV filter file; else a file a Snort alert parser recognises by its first bytes
// is a Snort alert log (a file the parser cannot open is none); else it is unknown. The import
// dialog and files dropped on the extraction form ask this.
#include <string>

#include "filters/import_options.h"

namespace vvd {

tImportFileType ClassifyImportFile(const std::string& Filename);

// What the user is told of a file that is none of the three (iftUnknown), naming it: a Snort
// log in the one-line fast format as such, any other file with the kinds that are imported.
std::string UnknownImportFileText(const std::string& Filename);

}  // namespace vvd
