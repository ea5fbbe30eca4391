#pragma once
#include <string>

// The directory of the running executable without a trailing '/', from
// /proc/self/exe; empty when the executable's path cannot be read.
std::string GetModuleDirectory();

// The full path of a file named strFileName in the directory of the running
// executable; empty when the executable's path cannot be read, so that a
// file beside the executable is never looked for elsewhere.
std::string MakeModulePath(const std::string& strFileName);
