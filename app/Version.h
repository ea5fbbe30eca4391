#pragma once
#include <string>

// The file version of the running executable as "a.b.c.d", read back from
// the version record the build stamped into its file; "?" when the record
// is missing or damaged. Never fails.
std::string GetVersionString();

// The same for the executable file at strPath.
std::string GetVersionStringOf(const std::string& strPath);
