#pragma once
// What the extraction and merge forms share about the output's file time: the timestamp scope
// list ends with "specific date", whose date picker the store keeps as one general row.
namespace vvd::desktop {

// The index of "specific date" in the timestamp scope lists.
inline constexpr int kSpecificDateScope = 3;
// The general row that keeps the date picker (local wall-clock time).
inline constexpr const char* kDatePickerRowName = "DateTimePickerOutputFileTimestamp";

}  // namespace vvd::desktop
