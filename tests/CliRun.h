#pragma once
// Running the real vodrak-cli from a test as a script would: no terminal,
// standard input from /dev/null, both outputs captured, in English.

#include <fcntl.h>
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
  int nExit = -1;  // exit status; -1 when ended by a signal
  std::string strOut;
  std::string strErr;
};

inline std::string SlurpFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs vodrak-cli with args; its outputs go to the files stdout and stderr in
// dir. The environment is the test's without any language setting, plus env.
// fnWhileRunning, when given, is called with the child's id while it runs.
inline CliResult RunCli(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {},
                        const std::function<void(pid_t)>& fnWhileRunning = {}) {
  const std::filesystem::path out = dir / "stdout", err = dir / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> all = {VODRAK_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** p = environ; *p; ++p) {
    const std::string s = *p;
    if (s.rfind("LANG=", 0) != 0 && s.rfind("LC_ALL=", 0) != 0 && s.rfind("LC_MESSAGES=", 0) != 0)
      envStrings.push_back(s);
  }
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int nSpawn = ::posix_spawn(&pid, VODRAK_CLI_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  CliResult result;
  if (nSpawn != 0) return result;
  if (fnWhileRunning) fnWhileRunning(pid);
  int nStatus = 0;
  ::waitpid(pid, &nStatus, 0);
  result.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  result.strOut = SlurpFile(out);
  result.strErr = SlurpFile(err);
  return result;
}
