/*
 * Parses single rule lines and turns alerts into text and metadata. A rule line gives the
 * signature id and name that the rule dictionary is filled with; an alert gives a filter label
 * from a template, a match key, and a metadata entry whose comment joins its ids and rule name.
 */
#include "filters/snort_alerts.h"

#include <limits>

#include "base/general_helpers.h"
#include "base/lenient_number.h"
#include "filters/metadata_entry.h"

namespace vvd {

bool tSnortRule::ParseFromLine(std::string_view Line) {
  Definition.assign(Line);
  // From "sid:2003; rev:8;)" the text after the token is cut at ";" and leaves "2003".
  const std::int64_t id = LenientToInt64(TextBeforeToken(TextAfterToken(Line, "sid:", true), ";"));
  // 4294967295 is still accepted; 4294967296, zero and negative numbers become 0, which the return
  // value reports as no rule.
  SignatureID = id > 0 && id <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(id) : 0;
  const auto message = Line.find("msg:\"");
  // The 5 skips the token itself, four characters and the opening quote.
  RuleName = message == std::string_view::npos ? std::string() : TextBeforeToken(Line.substr(message + 5), "\"");
  return SignatureID != 0;
}

namespace {

// Whether text continues at position with token, ASCII letters compared without case.
bool StartsWithIgnoringCase(std::string_view text, std::size_t position, std::string_view token) noexcept {
  // position must not exceed text.size(), or the unsigned subtraction would wrap; the loop in
  // getFilterLabel keeps to that.
  if (text.size() - position < token.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    char a = text[position + i];
    char b = token[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::string tSnortAlert::getFilterLabel(std::string_view Template) const {
  const std::string_view text = TrimText(Template);
  const std::string sidText = std::to_string(sid);
  // The values are held by reference, so sidText has to be a named local that outlives this table.
  const struct {
    std::string_view placeholder;
    const std::string& value;
  } kReplacements[] = {{"<sid>", sidText}, {"<rulename>", rulename}, {"<classification>", classification}};
  std::string label;
  label.reserve(text.size() + rulename.size() + classification.size());
  std::size_t position = 0;
  while (position < text.size()) {
    bool replaced = false;
    if (text[position] == '<') {
      for (const auto& replacement : kReplacements) {
        if (StartsWithIgnoringCase(text, position, replacement.placeholder)) {
          label += replacement.value;
          // Moves on in the template only, so a rule name that itself contains "<sid>" is copied
          // unchanged. With sid 2003 and rule name "Worm", "<SID>: <rulename>" becomes "2003:
          // Worm".
          position += replacement.placeholder.size();
          replaced = true;
          break;
        }
      }
    }
    // A "<" that starts no known placeholder is copied like any other character.
    if (!replaced) label += text[position++];
  }
  return label;
}

std::string tSnortAlert::DictionaryKey() const {
  return MetaMatchKeyText(IPVersion, IPv4SocketPair, IPv6SocketPair, IPID, Layer4Protocol, TCPSequenceNo, sid);
}

std::string SnortAlertComment(const tSnortAlert& Alert) {
  return std::to_string(Alert.gid) + ":" + std::to_string(Alert.sid) + ":" + std::to_string(Alert.revision) + " - " +
         Alert.rulename;
}

// Declared with the metadata entry; defined here, where the alert is known.
void tMetaDataEntry::initialize(const tSnortAlert& SnortAlert) {
  // Filled as a fresh entry and assigned whole, so values from an earlier use of this object do
  // not survive in fields not set here.
  tMetaDataEntry entry;
  entry.IPVersion = SnortAlert.IPVersion;
  entry.IPv4SocketPair = SnortAlert.IPv4SocketPair;
  entry.IPv6SocketPair = SnortAlert.IPv6SocketPair;
  entry.IPID = SnortAlert.IPID;
  entry.Layer4Protocol = SnortAlert.Layer4Protocol;
  entry.TCPSequenceNumber = SnortAlert.TCPSequenceNo;
  entry.TCPFlags = SnortAlert.TCPFlags;
  entry.Timestamp = SnortAlert.timestamp;
  entry.RuleDetails.sid = SnortAlert.sid;
  entry.RuleDetails.Priority = SnortAlert.priority;
  entry.RuleDetails.Classification = SnortAlert.classification;
  entry.RuleDetails.Comment = SnortAlertComment(SnortAlert);
  *this = std::move(entry);
}

}  // namespace vvd
