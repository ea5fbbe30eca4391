#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Values are read into a 4096-byte buffer, so at most 4095 bytes of a value
// are used.
constexpr std::size_t kIniValueMax = 4095;

struct IniEntry {
  std::string strKey;
  std::string strValue;
};

// The key=value lines of the first section named strSection in profile text,
// read the way the platform's profile functions read them: names compare
// without regard to case, blanks around names and values are dropped, a
// value in matching quotes loses them and a value is cut to kIniValueMax
// bytes. Lines that are neither a section nor key=value are passed over.
std::vector<IniEntry> ParseIniSection(std::string_view text, std::string_view strSection);

// The value of the first entry named strKey (any case), or nullptr.
const std::string* FindIniValue(const std::vector<IniEntry>& entries, std::string_view strKey);

// A profile integer: an optional sign and decimal digits at the start of the
// value; a value that does not begin so gives 0. Values beyond the range of
// int stay at its limit, so a huge switch value never reads as 0.
int ParseProfileInt(std::string_view value);

// Names in profile files are ASCII; case is ignored as the platform does.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
