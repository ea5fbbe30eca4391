#pragma once
#include <string>

// The image path handed to the program as its first argument. The shell or
// the file manager has already taken the quotes off; a value still enclosed
// in double quotes loses them. When the rest names an existing file (or
// directory), strPath receives everything up to and including its last '/'
// and strFile the rest (no '/': strPath empty, strFile the whole). Otherwise
// both stay as they were and false is returned.
bool SplitCommandLinePath(const std::string& strArgument, std::string& strPath, std::string& strFile);
