#pragma once
// Changing the section-header comments of a PCAPng file after its frames were written: the edit
// knows only at its end which frames a step left, and the comments at the file's start say so.
// The header grows, so the file is written anew (platform::ReplaceFileHead): a copy of every
// byte after the header, which a stop reaches at each block and which a crash leaves as a
// temporary sibling of the output the file becomes.
//
// A comment option holds at most 65,535 bytes. A longer comment is cut to fit and ends with
// kCutCommentMarker (FittedSectionComment, as the writer cuts every text), so that an output is
// never refused for its comment and a reader sees that the comment is not whole. A comment made
// of an input's comment and this program's record of what it did to the file (the edit's steps
// and exceptions, the anonymisation's mark) keeps the record whole and cuts the input's part
// (SectionCommentWithRecord): what the program did is never what gives way.
#include <string>
#include <string_view>
#include <vector>

#include "loader/pcapng_option_text.h"
#include "platform/file_head.h"

namespace vvd {

// Text as a section comment option holds it: as it is up to 65,535 bytes; a longer one is cut
// at a character boundary and ends with kCutCommentMarker, 65,535 bytes at most in all.
std::string FittedSectionComment(std::string_view Text);

// The comment of a section whose input comment was Input and to which this program adds Record,
// as an option holds it: Record alone when Input is empty; Input, a line break and Record when
// they fit; else Input cut at a character boundary, kCutCommentMarker, a line break and Record
// whole, 65,535 bytes in all. A Record too long for that even without Input (never one of ours)
// is cut at the end of the whole text (FittedSectionComment).
std::string SectionCommentWithRecord(std::string_view Input, std::string_view Record);

// The comment options of the section header that begins the PCAPng file at Path (as this
// program writes them: every comment option of the header is one of the writer's comments)
// take the texts of Comments, in order, each fitted (FittedSectionComment); the header's other
// options, the file's other blocks and its modification time stay. How says where the new file
// is made and is told of each block copied (platform::tFileHeadRewrite). 0 or the system's error
// number: ECANCELED when How stopped it, EINVAL when the file does not begin with a section
// header block that can be read or holds another number of comment options.
int ReplaceSectionComments(const std::string& Path, const std::vector<std::string>& Comments,
                           const platform::tFileHeadRewrite& How = {});

}  // namespace vvd
