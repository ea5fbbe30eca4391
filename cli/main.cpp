/*
 * Dispatches the command line. The Linux device back end, the settings and the terminal message
 * box are installed first; then the first argument is looked up in a table of commands, and the
 * matching command runs with the remaining arguments. Help and version print to standard output.
 * No argument, or an unknown name, prints the usage to standard error and returns the usage
 * status. After a command returns, a stop signal it caught ends the process by that signal, so the
 * command's own status is returned only when no such signal arrived.
 */
#include <cstdio>
#include <string>

#include "app/FormatText.h"
#include "app/MessageBox.h"
#include "app/Settings.h"
#include "app/Version.h"
#include "cli/Commands.h"
#include "cli/StandardOutput.h"
#include "cli/StopSignals.h"
#include "cli/TerminalMessageBox.h"
#include "device/linux/LinuxDeviceSeam.h"

namespace {

// One row of the command table. Both UsageText and main walk COMMANDS, so a row added there is
// listed in the usage and dispatched with no other change.
struct CliCommand {
  const char* pszName;
  const char* pszUsage;  // arguments after the name
  const char* pszSummary;
  // Receives only the arguments after the command name, and returns the process's exit status.
  int (*pfnRun)(const CliArgs& args);
};

// One entry per command.
const CliCommand COMMANDS[] = {
    {"list", "[--all] [--json] [--watch]", "list removable disks (--all: every disk)", RunListCommand},
    {"backup", "DISK IMAGE [OPTIONS]", "copy a disk into an image file", RunBackupCommand},
    {"restore", "IMAGE|00|FF DISK [DISK...] [OPTIONS]", "write an image, or fill with 00/FF, onto disks",
     RunRestoreCommand},
    {"verify", "IMAGE DISK [DISK...] [OPTIONS]", "compare an image file with disks", RunVerifyCommand},
    {"md5", "[--sums FILE] [--keyring FILE] IMAGE", "print the MD5 of an image file", RunMd5Command},
    {"sha256", "[--sums FILE] [--keyring FILE] IMAGE", "print the SHA-256 of an image file", RunSha256Command},
};

std::string UsageText() {
  std::string strText = "usage:\n";
  for (const CliCommand& command : COMMANDS)
    strText += FormatText("  vodrak-cli %-7s %-36s %s\n", command.pszName, command.pszUsage, command.pszSummary);
  strText += "  vodrak-cli --version | --help\n"
             "OPTIONS: --yes answers Yes to every question; --unprotect accepts fixed disks;\n"
             "--sums FILE names the checksum file (restore, verify, md5, sha256);\n"
             "--keyring FILE checks its signature against the public keys in FILE, not your own;\n"
             "--bmap FILE (restore, verify) keeps to that block map, --no-bmap to none\n"
             "(else a map beside the image, IMAGE.bmap or the name without extensions, is used);\n"
             "--bmap (backup) writes IMAGE.bmap, a block map of the blocks the disk's file\n"
             "systems use; --used-only (backup) also reads only those blocks (zeros elsewhere,\n"
             "and the digest is the MD5 of the mapped ranges, one after the other);\n"
             "--eject (restore) powers the drive off once everything is written;\n"
             "-- ends the options (for a name that begins with '-').\n"
             "DISK is a block device (/dev/sdb, /dev/sdb1, /dev/loop3) or a volume name from list.\n";
  return strText;
}

int PrintHelp() {
  return PrintToStandardOutput(
      "vodrak-cli copies whole removable disks sector by sector to and from image\n"
      "files, and prints the MD5 of the data it moved. IMAGE may be compressed: xz,\n"
      "zstd, gzip, bzip2 or a one-file zip are read by their content; backup writes\n"
      "zstd, xz, gzip, bzip2 or zip when IMAGE ends in .zst, .xz, .gz, .bz2 or .zip,\n"
      "raw otherwise, and refuses a name that ends like another compressed kind.\n\n" +
      UsageText() +
      "\nProgress goes to standard error, in place on a terminal; the digest alone goes\n"
      "to standard output. With several DISKs the image is read once and each disk is\n"
      "written (or compared) at its own pace; a disk that fails ends alone. Standard\n"
      "output then has one line DIGEST  DISK per disk that completed, in the order\n"
      "given, and standard error one line per disk with how it ended.\n"
      "On a terminal, Escape or Ctrl-C asks whether to cancel.\n"
      "Without one, Ctrl-C ends the run as a confirmed cancel; SIGTERM and SIGHUP\n"
      "always do. The program then ends by that signal (exit status 128+N).\n"
      "Questions are answered y or n on the terminal; without a terminal a question\n"
      "counts as No unless --yes is given.\n\n"
      "Exit status: 0 completed (verify: match; with several DISKs: every disk),\n"
      "1 failed, refused or not matched,\n"
      "2 usage, 3 cancelled or declined, 128+N ended by signal N.\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Installed before anything else, since GetDeviceSeam aborts the process when a disk or file is
  // reached before any back end is installed.
  InstallLinuxDeviceSeam();
  InitSettings();
  // From here on, every question a command asks goes through the terminal box, on standard error.
  SetMessageBoxService(&GetTerminalMessageBox());

  if (argc < 2) {
    std::fputs(UsageText().c_str(), stderr);
    return EXIT_USAGE;
  }
  const std::string strFirst = argv[1];
  // Only the first argument is checked for help or version; a later --help reaches the chosen
  // command as one of its own arguments.
  if (strFirst == "--help" || strFirst == "-h") return PrintHelp();
  if (strFirst == "--version") return PrintToStandardOutput("Vodrak  Ver " + GetVersionString() + "\n");
  for (const CliCommand& command : COMMANDS) {
    if (strFirst != command.pszName) continue;
    // The range argv + 2 to argv + argc holds the words after the command name. For example,
    // "vodrak-cli backup /dev/sdb a.img" passes the two words after backup.
    const int nStatus = command.pfnRun(CliArgs(argv + 2, argv + argc));
    // Runs only after the command has returned, so the run is wound up before the process dies by
    // the signal. When no signal was caught, it returns, and nStatus becomes the exit status.
    EndByCaughtSignal();  // a run a signal ended ends the process by that signal
    return nStatus;
  }
  std::fprintf(stderr, "vodrak-cli: unknown command '%s'\n%s", strFirst.c_str(), UsageText().c_str());
  return EXIT_USAGE;
}
