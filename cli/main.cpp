#include <cstdio>
#include <string>

#include "app/MessageBox.h"
#include "app/Settings.h"
#include "app/Version.h"
#include "cli/Commands.h"
#include "cli/TerminalMessageBox.h"

namespace {

struct CliCommand {
  const char* pszName;
  const char* pszUsage;  // arguments after the name
  const char* pszSummary;
  int (*pfnRun)(const CliArgs& args);
};

// One entry per command.
const CliCommand COMMANDS[] = {
    {"list", "[--all]", "list removable disks (--all: every disk)", RunListCommand},
    {"backup", "DISK IMAGE [OPTIONS]", "copy a disk into an image file", RunBackupCommand},
    {"restore", "IMAGE|00|FF DISK [OPTIONS]", "write an image, or fill with 00/FF, onto a disk", RunRestoreCommand},
    {"verify", "IMAGE DISK [OPTIONS]", "compare an image file with a disk", RunVerifyCommand},
    {"md5", "IMAGE", "print the MD5 of an image file", RunMd5Command},
};

void PrintUsage(FILE* pOut) {
  std::fputs("usage:\n", pOut);
  for (const CliCommand& command : COMMANDS)
    std::fprintf(pOut, "  vodrak-cli %-7s %-30s %s\n", command.pszName, command.pszUsage, command.pszSummary);
  std::fputs("  vodrak-cli --version | --help\n", pOut);
  std::fputs("OPTIONS: --yes answers Yes to every question; --unprotect accepts fixed disks.\n"
             "DISK is a block device (/dev/sdb, /dev/sdb1, /dev/loop3) or a volume name from list.\n",
             pOut);
}

void PrintHelp() {
  std::fputs("vodrak-cli copies whole removable disks sector by sector to and from raw image\n"
             "files, and prints the MD5 of the data it moved.\n\n",
             stdout);
  PrintUsage(stdout);
  std::fputs("\nProgress goes to standard error, in place on a terminal; the digest alone goes\n"
             "to standard output. On a terminal, Escape or Ctrl-C asks whether to cancel;\n"
             "without one, Ctrl-C cancels at once. Questions are answered y or n on the\n"
             "terminal; without a terminal a question counts as No unless --yes is given.\n\n"
             "Exit status: 0 completed (verify: match), 1 failed, refused or not matched,\n"
             "2 usage, 3 cancelled or declined.\n",
             stdout);
}

}  // namespace

int main(int argc, char** argv) {
  InitSettings();
  SetMessageBoxService(&GetTerminalMessageBox());

  if (argc < 2) {
    PrintUsage(stderr);
    return EXIT_USAGE;
  }
  const std::string strFirst = argv[1];
  if (strFirst == "--help" || strFirst == "-h") {
    PrintHelp();
    return EXIT_COMPLETED;
  }
  if (strFirst == "--version") {
    std::printf("Vodrak  Ver %s\n", GetVersionString().c_str());
    return EXIT_COMPLETED;
  }
  for (const CliCommand& command : COMMANDS) {
    if (strFirst == command.pszName) return command.pfnRun(CliArgs(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "vodrak-cli: unknown command '%s'\n", strFirst.c_str());
  PrintUsage(stderr);
  return EXIT_USAGE;
}
