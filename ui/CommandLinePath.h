#pragma once
#include <string>

// Splits an image path at its last '/': strPath receives everything up to
// and including it and strFile the rest (no '/': strPath empty, strFile the
// whole). The main window's directory and file fields take it apart so.
void SplitImagePath(const std::string& strPathName, std::string& strPath, std::string& strFile);

// The image path handed to the program as its first argument. The shell or
// the file manager has already taken the quotes off; a value still enclosed
// in double quotes loses them. When the rest names an existing file (or
// directory), it is split as above. Otherwise both stay as they were and
// false is returned.
bool SplitCommandLinePath(const std::string& strArgument, std::string& strPath, std::string& strFile);
