/*
 * Writes text to standard output and counts a short write, a failed flush or a stream error as a
 * failure.
 */
#include "cli/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Commands.h"

int PrintToStandardOutput(const std::string& strText) {
  const bool bWritten = std::fwrite(strText.data(), 1, strText.size(), stdout) == strText.size();
  int nError = bWritten ? 0 : errno;  // read at once: later calls may change it
  if (bWritten && std::fflush(stdout) != 0) nError = errno;
  if (nError == 0 && !std::ferror(stdout)) return EXIT_COMPLETED;
  // When only ferror saw the failure, nError is zero and EIO gives the reason.
  std::fprintf(stderr, "vodrak-cli: standard output: %s\n", std::strerror(nError != 0 ? nError : EIO));
  return EXIT_FAILED;
}
