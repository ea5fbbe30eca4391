#pragma once
#include <cstddef>
#include <optional>
#include <string>

class CIniFile;

// The about dialog's help text can come from a file that the settings file
// names; without one the dialog shows its built-in text.

// Bytes are taken from the help file in blocks of this size; each block only
// up to its first zero byte, so a zero byte hides the rest of its block.
inline constexpr std::size_t kHelpBlockSize = 1000;

// The text of the help file at strPath, read block by block as described
// above, with no conversion of line ends. An empty file gives an empty text.
// No value when the file cannot be opened or a read fails (a directory, for
// instance): the caller then falls back to its built-in text.
std::optional<std::string> ReadHelpFile(const std::string& strPath);

// The help file named by key "file" of section "HELP" of iniFile, taken
// relative to strDirectory (an absolute name is appended too, and so normally
// names nothing). No value when the key is absent or empty, the directory is
// unknown (empty) or the file cannot be read.
std::optional<std::string> LoadHelpText(const CIniFile& iniFile, const std::string& strDirectory);

// The same for Vodrak.ini, wherever CIniFile finds it, and the directory
// that holds it.
std::optional<std::string> LoadConfiguredHelpText();
