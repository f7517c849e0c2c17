#pragma once
// A list of names (file names above all) as one comma-separated text, the form in which an
// edit shows several chosen files and a settings row keeps them.
//
// Writing: the names joined by ","; a name holding a blank, a comma, a double quote or any
// other character of code 32 or less, and the empty name, is put in double quotes, each double
// quote inside it doubled. Other names are written as they are.
//
// Reading: the text is split at commas outside quotes. An item that begins (after blanks) with
// a double quote runs to the closing quote, a doubled quote standing for one; whatever follows
// the closing quote up to the next comma is ignored, and so is a missing closing quote (the
// item then runs to the end). Other items lose the characters of code 32 or less at both ends (a person
// may type "a.rules, b.rules"); empty unquoted items are dropped.
//
// Every list of names, every Linux file name included, reads back from its text as it was.
#include <string>
#include <string_view>
#include <vector>

namespace vvd {

std::string CommaTextOf(const std::vector<std::string>& Names);
std::vector<std::string> SplitCommaText(std::string_view Text);

}  // namespace vvd
