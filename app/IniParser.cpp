/*
 * Parses profile text one line at a time, keeping only the key=value pairs of the first matching
 * section; lookup and integer parsing then work on those pairs. ForEachLine drives a callback that
 * returns false to stop the scan early, which ParseIniSection uses once its section ends.
 */
#include "app/IniParser.h"

#include <climits>

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f'; }

bool IsLineEnd(char ch) { return ch == '\n' || ch == '\r' || ch == '\0'; }

// Only ASCII letters fold; bytes above 127 must match exactly.
char ToLowerAscii(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view s) {
  // 'x' and "x" lose their quotes; a value opened with one quote kind and closed with the other
  // keeps both.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

// Splits text into lines at any line-end byte; a NUL byte ends a line as it
// ends a string on the platform.
template <typename Fn> void ForEachLine(std::string_view text, Fn fn) {
  std::size_t nStart = 0;
  while (nStart < text.size()) {
    std::size_t nEnd = nStart;
    while (nEnd < text.size() && !IsLineEnd(text[nEnd]))
      ++nEnd;
    if (!fn(text.substr(nStart, nEnd - nStart)))
      return;
    // Skipping one byte means a CR LF pair yields an empty line between them, which the parser
    // drops as blank.
    nStart = nEnd + 1;
  }
}

std::string_view SkipByteOrderMark(std::string_view text) {
  // A UTF-8 byte order mark at the very start is dropped, so a header on the first line still
  // begins with '['.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom)
    text.remove_prefix(kBom.size());
  return text;
}

} // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
      return false;
  }
  return true;
}

std::vector<IniEntry> ParseIniSection(std::string_view text, std::string_view strSection) {
  std::vector<IniEntry> entries;
  bool bInSection = false;
  bool bSeen = false;
  ForEachLine(SkipByteOrderMark(text), [&](std::string_view line) {
    line = Trim(line);
    if (line.empty())
      return true;
    if (line.front() == '[') {
      // rfind takes the last ']', so "[a]b]" names section a]b; a line with no ']' is skipped.
      const std::size_t nClose = line.rfind(']');
      if (nClose == std::string_view::npos)
        return true;
      // Any header after the section ends the scan, whatever its name.
      if (bInSection)
        return false; // only the first section of that name counts
      bInSection = !bSeen && EqualsIgnoreCase(Trim(line.substr(1, nClose - 1)), strSection);
      bSeen = bSeen || bInSection;
      return true;
    }
    if (!bInSection)
      return true;
    const std::size_t nEquals = line.find('=');
    if (nEquals == std::string_view::npos)
      return true;
    const std::string_view key = Trim(line.substr(0, nEquals));
    if (key.empty())
      return true;
    std::string_view value = Unquote(Trim(line.substr(nEquals + 1)));
    // The value is cut only after unquoting, so the quotes do not count towards the limit.
    entries.push_back({std::string(key), std::string(value.substr(0, kIniValueMax))});
    return true;
  });
  return entries;
}

const std::string* FindIniValue(const std::vector<IniEntry>& entries, std::string_view strKey) {
  for (const IniEntry& entry : entries) {
    if (EqualsIgnoreCase(entry.strKey, strKey))
      return &entry.strValue;
  }
  return nullptr;
}

int ParseProfileInt(std::string_view value) {
  value = Trim(value);
  bool bNegative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    bNegative = value.front() == '-';
    value.remove_prefix(1);
  }
  long long nValue = 0;
  for (char ch : value) {
    if (ch < '0' || ch > '9')
      break;
    nValue = nValue * 10 + (ch - '0');
    // Clamping at INT_MAX+1 stops overflow on long digit runs and lets "-2147483648" give INT_MIN,
    // while "2147483648" gives INT_MAX.
    if (nValue > static_cast<long long>(INT_MAX) + 1)
      nValue = static_cast<long long>(INT_MAX) + 1;
  }
  if (bNegative)
    return static_cast<int>(-nValue);
  return static_cast<int>(nValue > INT_MAX ? INT_MAX : nValue);
}
