#pragma once
// Running the real vodrak-cli from a test as a script would: no terminal,
// standard input from /dev/null, both outputs captured, in English.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

struct CliResult {
  int nExit = -1;    // exit status; -1 when ended by a signal
  int nSignal = 0;   // the signal that ended it; 0 when it exited
  std::string strOut;
  std::string strErr;
};

inline std::string SlurpFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One program run: argv[0] is the program's path.
struct ProgramRun {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // added to the test's environment without language settings
  std::string strStdout;         // where standard output goes; the file stdout in dir when empty
  bool bOwnProcessGroup = false; // the child leads a group of its own: kill(-pid, ...) reaches it all
  std::vector<int> ignored;      // signals the child starts with ignored, as under nohup
  std::function<void(pid_t)> fnWhileRunning;  // called with the child's id while it runs
};

// Runs the program with its outputs in the files stdout and stderr of dir.
// The child starts with the default action for the signals that end a run,
// whatever the test runner ignores, except those the run asks to be ignored.
inline CliResult RunProgram(const std::filesystem::path& dir, const ProgramRun& run) {
  const std::filesystem::path out = run.strStdout.empty() ? dir / "stdout" : std::filesystem::path(run.strStdout);
  const std::filesystem::path err = dir / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (const int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, nSignal);
  // A spawned child keeps only the ignored dispositions of its parent: the
  // test ignores the signals itself for the moment of the spawn.
  std::vector<struct sigaction> saved(run.ignored.size());
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < run.ignored.size(); ++i) {
    sigdelset(&defaults, run.ignored[i]);
    ::sigaction(run.ignored[i], &ignore, &saved[i]);
  }
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  short nFlags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (run.bOwnProcessGroup) {
    nFlags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, nFlags);

  std::vector<std::string> all = run.argv;
  std::vector<char*> argv;
  for (auto& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** p = environ; *p; ++p) {
    const std::string s = *p;
    if (s.rfind("LANG=", 0) != 0 && s.rfind("LC_ALL=", 0) != 0 && s.rfind("LC_MESSAGES=", 0) != 0)
      envStrings.push_back(s);
  }
  envStrings.insert(envStrings.end(), run.env.begin(), run.env.end());
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int nSpawn = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  for (std::size_t i = 0; i < run.ignored.size(); ++i) ::sigaction(run.ignored[i], &saved[i], nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  CliResult result;
  if (nSpawn != 0) return result;
  if (run.fnWhileRunning) run.fnWhileRunning(pid);
  int nStatus = 0;
  ::waitpid(pid, &nStatus, 0);
  result.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  result.nSignal = WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0;
  if (run.strStdout.empty()) result.strOut = SlurpFile(out);
  result.strErr = SlurpFile(err);
  return result;
}

// Runs vodrak-cli with args; its outputs go to the files stdout and stderr in
// dir. The environment is the test's without any language setting, plus env.
// fnWhileRunning, when given, is called with the child's id while it runs.
inline CliResult RunCli(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {},
                        const std::function<void(pid_t)>& fnWhileRunning = {}) {
  ProgramRun run;
  run.argv = {VODRAK_CLI_PATH};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.env = env;
  run.fnWhileRunning = fnWhileRunning;
  return RunProgram(dir, run);
}
