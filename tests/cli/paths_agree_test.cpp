// Every script corvane-run's front runs itself, run both ways: by the front
// and by the Qt runner (forced with CORVANE_FULL_RUNNER). Standard output,
// standard error and the exit status must agree byte for byte.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/front/plain_run.h"

extern char** environ;

namespace corvane {
namespace {

struct Outcome {
  std::string out, err;
  int status = -1;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs corvane-run SCRIPT, by the Qt runner when `full`; standard output
// goes to `out_path` (a scratch file unless given).
Outcome run(const std::string& script, bool full, const char* out_path = nullptr) {
  const std::string scratch = std::filesystem::temp_directory_path() / ("paths_agree_" + std::to_string(::getpid()));
  const std::string out_file = out_path ? out_path : scratch + ".out";
  const std::string err_file = scratch + ".err";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(std::string(FULL_RUNNER_VARIABLE) + "=", 0) != 0) env.emplace_back(*e);
  if (full) env.push_back(std::string(FULL_RUNNER_VARIABLE) + "=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string runner = CORVANE_RUN, path = script;
  char* argv[] = {runner.data(), path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Outcome o;
  if (posix_spawn(&pid, runner.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (!out_path) o.out = slurp(out_file);
  o.err = slurp(err_file);
  std::filesystem::remove(scratch + ".out");
  std::filesystem::remove(err_file);
  return o;
}

// Whether the front runs this script itself.
bool plain_scripts_include(const std::string& script) {
  std::string runner = "corvane-run", path = script;
  char* argv[] = {runner.data(), path.data(), nullptr};
  return plain_run_of(2, argv).has_value();
}

// The scripts of a folder the front runs itself; a script case run with
// options (NAME.args beside it: a --timeout ends its endless loop) is left out.
std::vector<std::string> plain_scripts(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(CORVANE_SOURCE_DIR) + "/" + dir)) {
    if (entry.path().extension() != ".js") continue;
    if (std::filesystem::exists(std::filesystem::path(entry.path()).replace_extension(".args"))) continue;
    if (plain_scripts_include(entry.path().string())) found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

class PathsAgree : public ::testing::TestWithParam<const char*> {};

TEST_P(PathsAgree, OnEveryPlainScript) {
  const std::vector<std::string> scripts = plain_scripts(GetParam());
  ASSERT_FALSE(scripts.empty()) << "no plain script in " << GetParam();
  for (const std::string& script : scripts) {
    const Outcome plain = run(script, false), full = run(script, true);
    EXPECT_EQ(plain.status, full.status) << script;
    EXPECT_EQ(plain.out, full.out) << script;
    EXPECT_EQ(plain.err, full.err) << script;
    EXPECT_NE(plain.out.find("SCRIPT END\r\n"), std::string::npos) << script;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpora, PathsAgree, ::testing::Values("bench/scripts", "tests/scripts"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '/', '_');
                           return name;
                         });

TEST(PathsAgreeOnAFullDisk, BothTellAndExit73) {
  const std::string script = std::filesystem::temp_directory_path() / ("full_disk_" + std::to_string(::getpid()) + ".js");
  std::ofstream(script) << "print(1);\n";
  ASSERT_TRUE(plain_scripts_include(script));
  const Outcome plain = run(script, false, "/dev/full"), full = run(script, true, "/dev/full");
  EXPECT_EQ(plain.status, 73);
  EXPECT_EQ(full.status, 73);
  EXPECT_EQ(plain.err, full.err);
  std::filesystem::remove(script);
}

}  // namespace
}  // namespace corvane
