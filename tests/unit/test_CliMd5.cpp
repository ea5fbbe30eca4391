#include <gtest/gtest.h>

#ifdef VODRAK_CLI_PATH

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
  // two outputs to files. nSignalAfterMs > 0 sends nSignal then.
  CliResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                int nSignalAfterMs = 0, int nSignal = SIGINT) {
    return RunCli(m_dir, args, env, [nSignalAfterMs, nSignal](pid_t pid) {
      if (nSignalAfterMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(nSignalAfterMs));
        ::kill(pid, nSignal);
      }
    });
  }
  // Runs vodrak-cli in the test's directory, as `cd DIR && vodrak-cli ...`.
  CliResult RunInDir(const std::vector<std::string>& args) {
    ProgramRun run;
    run.argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", m_dir.string(), VODRAK_CLI_PATH};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    return RunProgram(m_dir, run);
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
  // The catalogue text, as the program's message box shows it, then the
  // name that was looked for and the system's reason.
  EXPECT_EQ(Run({"md5", cases[0].strPath}).strErr,
            "Select a target image file.\nvodrak-cli: " + cases[0].strPath + ": No such file or directory\n");
  const std::string strUnderFile = MakeFile("plain.img", 10) + "/card.img";
  EXPECT_EQ(Run({"md5", strUnderFile}).strErr, "vodrak-cli: " + strUnderFile + ": Not a directory\n");
}

// An image that cannot be read is refused with the reason Restore and
// Verify give for it, never as a file cut short when it is not.
TEST_F(CliMd5, ImagesThatCannotBeReadSayWhy) {
  struct Case {
    const char* pszName;
    const char* pszMake;  // makes pszName from card.img in the test's directory
    const char* pszReason;
  };
  const Case cases[] = {
      {"two.zip", "cp card.img b.img && zip -q two.zip card.img b.img",
       "A zip archive is an image only when it holds exactly one file."},
      {"enc.zip", "zip -q -P secret enc.zip card.img",
       "The image file is encrypted. This program cannot read encrypted images."},
      {"damaged.gz", "gzip -c card.img > damaged.gz && printf XXXXXXXX | dd of=damaged.gz bs=1 seek=100000 "
                     "conv=notrunc status=none",
       "The compressed image file is damaged."},
      {"short.gz", "gzip -c card.img | head -c 100000 > short.gz",
       "The compressed image file ends before its image does."},
      // The xz index records the size: the damage shows only while reading.
      {"damaged.xz", "xz -T0 --block-size=256KiB -c card.img > damaged.xz && printf XXXXXXXX | "
                     "dd of=damaged.xz bs=1 seek=200000 conv=notrunc status=none",
       "The compressed image file is damaged."},
  };
  // Noise, so that the compressed files are as large as the image.
  ASSERT_EQ(std::system(("head -c 3000000 /dev/urandom > '" + (m_dir / "card.img").string() + "'").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    ASSERT_EQ(std::system(("cd '" + m_dir.string() + "' && " + c.pszMake).c_str()), 0);
    const std::string strPath = (m_dir / c.pszName).string();
    const CliResult r = Run({"md5", strPath});
    EXPECT_EQ(r.nExit, 1);
    EXPECT_EQ(r.strOut, "");
    EXPECT_NE(r.strErr.find("vodrak-cli: " + strPath + ": " + c.pszReason + "\n"), std::string::npos) << r.strErr;
    EXPECT_EQ(r.strErr.find("could not be read"), std::string::npos) << r.strErr;
  }
}

TEST_F(CliMd5, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> runs = {
      {}, {"md5"}, {"md5", "a", "b"}, {"frobnicate"}, {"md5", "-odd.vrk"}, {"md5", "--", "a", "b"}, {"list", "x"},
      {"list", "--", "--all"}};
  for (const auto& args : runs) {
    const CliResult r = Run(args);
    EXPECT_EQ(r.nExit, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.strOut, "");
    EXPECT_NE(r.strErr.find("usage"), std::string::npos) << r.strErr;
  }
}

TEST_F(CliMd5, DoubleDashEndsTheOptions) {
  const std::string strPath = MakeFile("-odd name.vrk", 3000);
  const CliResult r = RunInDir({"md5", "--", "-odd name.vrk"});
  EXPECT_EQ(r.nExit, 0) << r.strErr;
  EXPECT_EQ(r.strOut, Md5sumOf(strPath) + "\n");
  // Only the first "--" ends the options; a second one is a name.
  EXPECT_EQ(RunInDir({"md5", "--", "--"}).strErr,
            "Select a target image file.\nvodrak-cli: --: No such file or directory\n");
}

TEST_F(CliMd5, VersionAndHelp) {
  const CliResult version = Run({"--version"});
  EXPECT_EQ(version.nExit, 0);
  EXPECT_EQ(version.strOut, "Vodrak  Ver 0.9.9.6\n");
  const CliResult help = Run({"--help"});
  EXPECT_EQ(help.nExit, 0);
  EXPECT_NE(help.strOut.find("vodrak-cli md5"), std::string::npos);
}

TEST_F(CliMd5, StandardOutputThatCannotBeWrittenIsAFailureWithTheReason) {
  const std::string strImage = MakeFile("image.vrk", 3000);
  for (const auto& args : std::vector<std::vector<std::string>>{{"md5", strImage}, {"--help"}, {"--version"}}) {
    ProgramRun run;
    run.argv = {VODRAK_CLI_PATH};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.strStdout = "/dev/full";
    const CliResult r = RunProgram(m_dir, run);
    EXPECT_EQ(r.nExit, 1) << args[0];
    EXPECT_NE(r.strErr.find("vodrak-cli: standard output: No space left on device\n"), std::string::npos)
        << args[0] << ": " << r.strErr;
  }
}

// Without a terminal nobody can answer the cancel question: Ctrl-C, and
// SIGTERM and SIGHUP always, end the run as a confirmed cancel, and the
// process then dies by the same signal so that a calling shell sees it.
TEST_F(CliMd5, StopSignalWithoutTerminalCancelsAndEndsTheProcessByIt) {
  // A sparse file reads fast; hashing it takes seconds, far longer than the
  // wait before the signal.
  const fs::path path = m_dir / "large.vrk";
  std::ofstream(path).close();
  fs::resize_file(path, 4096 * MiB);
  for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(nSignal);
    const CliResult r = Run({"md5", path.string()}, {}, 500, nSignal);
    EXPECT_EQ(r.nSignal, nSignal);
    EXPECT_EQ(r.strOut, "");
    EXPECT_EQ(r.strErr.rfind("cancelled(", 0), 0u) << r.strErr;
    EXPECT_EQ(r.strErr.find('\n'), r.strErr.size() - 1) << "one line only: " << r.strErr;
  }
}

// Whether the process pid catches nSignal with a handler of its own, and is
// still running; from the kernel's account of it.
bool Catches(pid_t pid, int nSignal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  bool bRunning = false;
  unsigned long long nCaught = 0;
  for (std::string strLine; std::getline(status, strLine);) {
    if (strLine.rfind("State:", 0) == 0) bRunning = strLine.find('Z') == std::string::npos;
    if (strLine.rfind("SigCgt:", 0) == 0) nCaught = std::stoull(strLine.substr(7), nullptr, 16);
  }
  return bRunning && (nCaught >> (nSignal - 1) & 1) != 0;
}

// A signal the caller ignores (nohup's SIGHUP, the SIGINT of a background
// job without job control) was never meant for the run: it stays ignored
// and the run completes.
TEST_F(CliMd5, SignalsTheCallerIgnoresStayIgnored) {
  const fs::path path = m_dir / "large.vrk";
  std::ofstream(path).close();
  fs::resize_file(path, 256 * MiB);
  const std::string strDigest = Md5sumOf(path.string());
  for (const int nSignal : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(nSignal);
    ProgramRun run;
    run.argv = {VODRAK_CLI_PATH, "md5", path.string()};
    run.ignored = {nSignal};
    bool bSent = false;
    run.fnWhileRunning = [&](pid_t pid) {
      // Once the run catches SIGTERM its stop signals are set up.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!Catches(pid, SIGTERM) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      bSent = Catches(pid, SIGTERM) && ::kill(pid, nSignal) == 0;
    };
    const CliResult r = RunProgram(m_dir, run);
    ASSERT_TRUE(bSent) << "the run was over before its stop signals were set up";
    EXPECT_EQ(r.nSignal, 0);
    EXPECT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_EQ(r.strOut, strDigest + "\n");
    EXPECT_EQ(r.strErr, "Reading has completed.256.0MByte\n");
  }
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

// SIGTERM and SIGHUP end a run on a terminal too, as a confirmed cancel,
// whether the run is copying or its cancel question waits for a key; the
// terminal gets its mode back and the process dies by the signal.
TEST_F(CliOnTerminal, TermAndHangUpEndTheRunAndTheProcess) {
  const fs::path path = m_dir / "large.vrk";
  std::ofstream(path).close();
  fs::resize_file(path, 8192 * MiB);
  for (const int nSignal : {SIGTERM, SIGHUP}) {
    for (const bool bQuestionWaits : {false, true}) {
      SCOPED_TRACE(::testing::Message() << nSignal << (bQuestionWaits ? " while the question waits" : ""));
      CCliTerminal terminal;
      ASSERT_TRUE(terminal.Start({"md5", path.string()}));
      ASSERT_TRUE(terminal.WaitFor("ESC:Cancel")) << terminal.Tail();
      if (bQuestionWaits) {
        ASSERT_TRUE(terminal.Type("\x1b"));
        ASSERT_TRUE(terminal.WaitFor("Do you want to quit reading [y/n] ")) << terminal.Tail();
      }
      ::kill(terminal.Pid(), nSignal);
      ASSERT_TRUE(terminal.WaitFor("cancelled(")) << terminal.Tail();
      EXPECT_EQ(terminal.EndingSignal(), nSignal) << terminal.Tail();
      EXPECT_EQ(terminal.Screen().find("d41d8cd9"), std::string::npos);
      struct termios after {};
      ASSERT_EQ(::tcgetattr(terminal.Master(), &after), 0);
      EXPECT_EQ(after.c_lflag & (ICANON | ECHO), terminal.ModeBefore().c_lflag & (ICANON | ECHO))
          << "terminal mode restored";
    }
  }
}

TEST_F(CliOnTerminal, SignalsTheCallerIgnoresStayIgnored) {
  // A shell's `trap '' HUP` or a background job's SIGINT: the key mode and
  // the Ctrl-C catcher must not take over a signal the caller ignores.
  const std::string strPath = MakeFile("image.vrk", 48 * MiB);
  for (const int nSignal : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(nSignal);
    CCliTerminal terminal;
    ASSERT_TRUE(terminal.Start({"md5", strPath}, {nSignal}));
    ASSERT_TRUE(terminal.WaitFor("ESC:Cancel")) << terminal.Tail();
    ::kill(terminal.Pid(), nSignal);
    ASSERT_TRUE(terminal.WaitFor("Reading has completed")) << terminal.Tail();
    EXPECT_EQ(terminal.ExitStatus(), 0) << terminal.Tail();
    EXPECT_NE(terminal.Screen().find(Md5sumOf(strPath)), std::string::npos) << terminal.Tail();
    EXPECT_EQ(terminal.Screen().find("Do you want"), std::string::npos) << terminal.Tail();
  }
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
