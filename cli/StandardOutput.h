#pragma once
#include <string>

// Standard output carries what a script reads (the digest, the disk list,
// help and version), so text that did not reach it is a failure, never a
// silent success.

// Writes strText to standard output and flushes it. On failure (a full
// disk, a closed pipe) says so on standard error with the system's reason
// and returns EXIT_FAILED; otherwise EXIT_COMPLETED.
int PrintToStandardOutput(const std::string& strText);
