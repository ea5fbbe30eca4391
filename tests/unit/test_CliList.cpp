#include <gtest/gtest.h>

#ifdef VODRAK_CLI_PATH

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/CliRun.h"

namespace fs = std::filesystem;

namespace {

class CliList : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vodrak_cli_list_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir;
};

// The list runs on this machine's real disks: where it finds none, standard
// error says so and how to see fixed disks, and standard output stays empty
// for scripts; where it finds some, nothing is added. Either way the list of
// fixed disks (--all) and the removable list agree with what is said.
TEST_F(CliList, AnEmptyListSaysWhyOnStandardErrorOnly) {
  for (const bool bJson : {false, true}) {
    SCOPED_TRACE(bJson ? "--json" : "text");
    const CliResult result = bJson ? RunCli(m_dir, {"list", "--json"}) : RunCli(m_dir, {"list"});
    ASSERT_EQ(result.nExit, 0) << result.strErr;
    const bool bEmpty = bJson ? result.strOut == "[]\n" : result.strOut.empty();
    if (bEmpty)
      EXPECT_EQ(result.strErr, "vodrak-cli list: no removable disk is present; --all lists fixed disks too\n");
    else
      EXPECT_EQ(result.strErr, "");
  }
  const CliResult all = RunCli(m_dir, {"list", "--all"});
  ASSERT_EQ(all.nExit, 0) << all.strErr;
  EXPECT_EQ(all.strErr, all.strOut.empty() ? "vodrak-cli list: no disk is present\n" : "");
}

}  // namespace

#endif
