#pragma once
#include <string>

// The program's start: the settings switches and the language, the main
// window with the image path of the command line, its modal run.
class CVodrakApp {
public:
  // strArgument: the first command-line argument, or empty. Returns when
  // the main window has closed; always 0.
  int InitInstance(const std::string& strArgument);
};
