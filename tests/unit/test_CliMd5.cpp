#include <gtest/gtest.h>

#ifdef VODRAK_CLI_PATH

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/CliRun.h"
#include "tests/CliTerminal.h"
#include "tests/Md5sum.h"

namespace fs = std::filesystem;

namespace {

class CliMd5 : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vodrak_cli_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string MakeFile(const std::string& strName, std::uint64_t nBytes) {
    const fs::path path = m_dir / strName;
    std::ofstream file(path, std::ios::binary);
    for (std::uint64_t i = 0; i < nBytes; ++i) file.put(static_cast<char>((i * 7919) >> 3));
    return path.string();
  }

  // Runs vodrak-cli without a terminal: standard input from /dev/null, the
  // two outputs to files. nInterruptAfterMs > 0 sends Ctrl-C's signal then.
  CliResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                int nInterruptAfterMs = 0) {
    return RunCli(m_dir, args, env, [nInterruptAfterMs](pid_t pid) {
      if (nInterruptAfterMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(nInterruptAfterMs));
        ::kill(pid, SIGINT);
      }
    });
  }

  fs::path m_dir;
};

constexpr std::uint64_t MiB = 1048576;

TEST_F(CliMd5, DigestAloneOnStandardOutputAndTheLastCaptionOnStandardError) {
  struct Case {
    std::uint64_t nBytes;
    const char* pszCaption;
  };
  const Case cases[] = {
      {0, "Reading has completed. 0.0MByte\n"},
      {1, "Reading has completed. 0.0MByte\n"},
      {5 * MiB / 2, "Reading has completed. 2.5MByte\n"},
      {3 * MiB, "Reading has completed. 3.0MByte\n"},
  };
  for (const Case& c : cases) {
    const std::string strPath = MakeFile("image" + std::to_string(c.nBytes) + ".vrk", c.nBytes);
    const CliResult r = Run({"md5", strPath});
    EXPECT_EQ(r.nExit, 0) << c.nBytes;
    EXPECT_EQ(r.strOut, Md5sumOf(strPath) + "\n") << c.nBytes;
    EXPECT_EQ(r.strErr, c.pszCaption) << c.nBytes;
  }
}

TEST_F(CliMd5, JapaneseCaption) {
  const CliResult r = Run({"md5", MakeFile("image.vrk", 5 * MiB / 2)}, {"LANG=ja_JP.UTF-8"});
  EXPECT_EQ(r.nExit, 0);
  EXPECT_EQ(r.strErr, "読込が完了しました。 2.5MByte\n");
}

TEST_F(CliMd5, RefusalsExitWithOneAndPrintNoDigest) {
  struct Case {
    std::string strPath;
    std::string strMessage;  // part of standard error
  };
  const Case cases[] = {
      {(m_dir / "missing.vrk").string(), "Select a target image file.\n"},
      {m_dir.string(), "not an image file"},
      {"/dev/null", "not an image file"},
      {"/" + std::string(5000, 'a'), "File name too long"},
  };
  for (const Case& c : cases) {
    const CliResult r = Run({"md5", c.strPath});
    EXPECT_EQ(r.nExit, 1) << c.strPath.substr(0, 60);
    EXPECT_EQ(r.strOut, "") << c.strPath.substr(0, 60);
    EXPECT_NE(r.strErr.find(c.strMessage), std::string::npos) << r.strErr.substr(0, 200);
  }
  // The catalogue text alone, as the program's message box shows it.
  EXPECT_EQ(Run({"md5", cases[0].strPath}).strErr, "Select a target image file.\n");
}

TEST_F(CliMd5, UsageErrorsExitWithTwo) {
  for (const auto& args : {std::vector<std::string>{}, {"md5"}, {"md5", "a", "b"}, {"frobnicate"}}) {
    const CliResult r = Run(args);
    EXPECT_EQ(r.nExit, 2) << args.size();
    EXPECT_EQ(r.strOut, "");
    EXPECT_NE(r.strErr.find("usage"), std::string::npos);
  }
}

TEST_F(CliMd5, VersionAndHelp) {
  const CliResult version = Run({"--version"});
  EXPECT_EQ(version.nExit, 0);
  EXPECT_EQ(version.strOut, "Vodrak  Ver 0.9.9.6\n");
  const CliResult help = Run({"--help"});
  EXPECT_EQ(help.nExit, 0);
  EXPECT_NE(help.strOut.find("vodrak-cli md5"), std::string::npos);
}

TEST_F(CliMd5, InterruptWithoutTerminalCancelsAtOnce) {
  // A sparse file reads fast; hashing it takes seconds, far longer than the
  // wait before the interrupt.
  const fs::path path = m_dir / "large.vrk";
  std::ofstream(path).close();
  fs::resize_file(path, 4096 * MiB);
  const CliResult r = Run({"md5", path.string()}, {}, 500);
  EXPECT_EQ(r.nExit, 3);
  EXPECT_EQ(r.strOut, "");
  EXPECT_EQ(r.strErr.rfind("cancelled(", 0), 0u) << r.strErr;
  EXPECT_EQ(r.strErr.find('\n'), r.strErr.size() - 1) << "one line only: " << r.strErr;
}


// vodrak-cli md5 on a pseudo-terminal, as a user at a terminal sees it.
class CliOnTerminal : public CliMd5 {
protected:
  bool Start(const std::string& strImage) { return m_terminal.Start({"md5", strImage}); }
  bool WaitFor(const std::string& strWanted) { return m_terminal.WaitFor(strWanted); }
  void Type(const char* pszKeys) { ASSERT_TRUE(m_terminal.Type(pszKeys)); }
  int ExitStatus() { return m_terminal.ExitStatus(); }
  std::string Tail() const { return m_terminal.Tail(); }

  CCliTerminal m_terminal;
  const std::string& m_strScreen = m_terminal.Screen();
  const struct termios& m_before = m_terminal.ModeBefore();
};

TEST_F(CliOnTerminal, EscapeAndCtrlCAskTheCancelQuestion) {
  const fs::path path = m_dir / "large.vrk";
  std::ofstream(path).close();
  fs::resize_file(path, 8192 * MiB);
  ASSERT_TRUE(Start(path.string()));

  ASSERT_TRUE(WaitFor("ESC:Cancel")) << Tail();
  Type("\x1b");
  ASSERT_TRUE(WaitFor("Do you want to quit reading [y/n] ")) << Tail();
  Type("n");
  ASSERT_TRUE(WaitFor("n\r\n")) << Tail();
  ASSERT_TRUE(WaitFor("ESC:Cancel")) << "the run goes on after No: " << Tail();
  Type("\x1b[A");  // an arrow key is no Escape: the run goes on without a question
  const std::size_t nArrow = m_strScreen.size();
  ASSERT_TRUE(WaitFor("ESC:Cancel") && WaitFor("ESC:Cancel")) << Tail();
  EXPECT_EQ(m_strScreen.find("Do you want", nArrow), std::string::npos) << Tail();
  Type("\x03");  // Ctrl-C, turned into an interrupt by the terminal
  ASSERT_TRUE(WaitFor("Do you want to quit reading [y/n] ")) << Tail();
  Type("y");
  ASSERT_TRUE(WaitFor("cancelled(")) << Tail();
  EXPECT_EQ(ExitStatus(), 3);
  EXPECT_EQ(m_strScreen.find("Do you want", m_strScreen.find("[y/n] n") + 1),
            m_strScreen.rfind("Do you want"))
      << "asked twice in all: " << Tail();
  EXPECT_EQ(m_strScreen.find("d41d8cd9"), std::string::npos);

  struct termios after {};
  ASSERT_EQ(::tcgetattr(m_terminal.Master(), &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), m_before.c_lflag & (ICANON | ECHO)) << "terminal mode restored";
}

TEST_F(CliOnTerminal, CompletedRunEndsItsCaptionLine) {
  const std::string strPath = MakeFile("image.vrk", 5 * MiB / 2);
  ASSERT_TRUE(Start(strPath));
  EXPECT_EQ(ExitStatus(), 0);
  // The last caption replaces the running one in place and ends its line;
  // the digest follows on a line of its own (the terminal shows \n as \r\n).
  const auto at = m_strScreen.find("\r\x1b[KReading has completed. 2.5MByte\r\n");
  EXPECT_NE(at, std::string::npos) << Tail();
  EXPECT_NE(m_strScreen.find(Md5sumOf(strPath) + "\r\n"), std::string::npos) << Tail();
}

}  // namespace

#endif  // VODRAK_CLI_PATH
