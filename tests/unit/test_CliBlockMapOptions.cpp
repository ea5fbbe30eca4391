#include <gtest/gtest.h>

#ifdef VODRAK_CLI_PATH
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/CliRun.h"

namespace {

struct OptionCase {
  std::vector<std::string> args;
  const char* pszErr;  // what standard error holds
};

// Option mistakes are usage errors, found before any disk or file is opened.
TEST(CliBlockMapOptions, MistakesAreUsageErrors) {
  const auto dir = std::filesystem::temp_directory_path() / ("vodrak_cli_bmap_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const OptionCase cases[] = {
      {{"restore", "card.img", "/dev/null", "--bmap"},
       "usage: vodrak-cli restore IMAGE|00|FF DISK [DISK...] [--yes] [--unprotect] [--sums FILE] [--keyring FILE] "
       "[--bmap FILE | --no-bmap] [--eject]\n"},
      {{"verify", "--bmap=", "card.img", "/dev/null"}, "usage: vodrak-cli verify"},
      {{"verify", "--bmap", "a.bmap", "--no-bmap", "card.img", "/dev/null"}, "usage: vodrak-cli verify"},
      {{"restore", "--bmap", "a.bmap", "--bmap=b.bmap", "card.img", "/dev/null"}, "usage: vodrak-cli restore"},
      // After "--" the word is an operand: a DISK, which no disk answers to.
      {{"restore", "card.img", "--", "--bmap", "/dev/null"}, "vodrak-cli restore: --bmap: "},
      {{"backup", "/dev/null", "card.img", "--no-bmap"}, "vodrak-cli backup: unknown option '--no-bmap'\n"},
      // Backup's --bmap takes no file: a third operand.
      {{"backup", "--bmap", "card.bmap", "/dev/null", "card.img"},
       "usage: vodrak-cli backup DISK IMAGE [--yes] [--unprotect] [--bmap | --used-only]\n"},
      {{"verify", "--used-only", "card.img", "/dev/null"}, "vodrak-cli verify: unknown option '--used-only'\n"},
  };
  for (const OptionCase& c : cases) {
    const CliResult result = RunCli(dir, c.args);
    EXPECT_EQ(result.nExit, 2) << c.args[1];
    EXPECT_NE(result.strErr.find(c.pszErr), std::string::npos) << result.strErr;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
#endif
