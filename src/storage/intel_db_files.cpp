/*
 * Works out which database serves a capture file: one beside the captures, or one in the global
 * folder named after a digest of the capture's folder. Only the global case writes to disk, where
 * RegisterFolder adds a line for a new folder to two text files. The returned path does not depend
 * on those files, so an Error while writing them is logged and the path is still returned.
 */
#include "storage/intel_db_files.h"

#include "base/base_enums.h"
#include "base/errors.h"
#include "base/file_descriptions.h"
#include "base/file_names.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "base/text_lines_file.h"
#include "platform/file_info.h"
#include "platform/folders.h"

namespace vvd {

namespace {
// A missing file counts as one without lines, so the first folder registered starts it.
tTextLinesFile LoadOrNew(const std::string& path) {
  return platform::FileExists(path) ? LoadTextLines(path) : tTextLinesFile{};
}

// Adds the folder's mapping and description lines unless the mapping knows the folder.
void RegisterFolder(const std::string& globalFolder, std::string_view folder, const std::string& digest) {
  const std::string mappingFile = globalFolder + std::string(kPathMappingFileName);
  tTextLinesFile mapping = LoadOrNew(mappingFile);
  for (const std::string& line : mapping.Lines) {
    // A line without "=" gives npos, and substr then compares the whole line.
    const auto equals = line.find('=');
    // Folder names differ by letter case on this system: "/Data/" and "/data/" are two.
    if (std::string_view(line).substr(0, equals) == folder) return;
  }
  mapping.Lines.push_back(std::string(folder) + "=" + digest);
  SaveTextLines(mappingFile, mapping);

  // Reached just for a folder new to the mapping, which keeps the descriptions at one line per
  // registration.
  const std::string descriptionFile = globalFolder + std::string(kDescriptionFileName);
  tTextLinesFile descriptions = LoadOrNew(descriptionFile);
  descriptions.Lines.push_back(digest + ".db VivuvIdare Database for directory path \"" + std::string(folder) + "\"");
  SaveTextLines(descriptionFile, descriptions);
}
}  // namespace

std::string IntelDBFolderDigest(std::string_view CaptureFileName) {
  // Only the folder is hashed, so "/data/a.pcap" and "/data/b.pcap" share one digest and one
  // database.
  return LowerCaseAscii(MD5HexOfText(FolderPart(CaptureFileName)));
}

std::string IntelDBFileNameFor(std::string_view CaptureFileName, const tIntelDBParameters& Parameters,
                               std::string_view PerDirectoryName) {
  const std::string_view folder = FolderPart(CaptureFileName);
  if (Parameters.UseLocalDBFiles || Parameters.GlobalDBPath.empty() ||
      !platform::DirectoryExists(Parameters.GlobalDBPath))
    return std::string(folder) + std::string(PerDirectoryName);

  const std::string globalFolder = platform::WithTrailingSeparator(Parameters.GlobalDBPath);
  const std::string digest = IntelDBFolderDigest(CaptureFileName);
  try {
    RegisterFolder(globalFolder, folder, digest);
  } catch (const Error& failure) {
    log::Warning(std::string("The intelligence database folder list was not updated: ") + failure.what());
  }
  return globalFolder + digest + ".db";
}

std::string IntelDBFileNameFor(std::string_view CaptureFileName, const tIntelDBParameters& Parameters) {
  return IntelDBFileNameFor(CaptureFileName, Parameters, LocalIntelDBFileName());
}

}  // namespace vvd
