// What corvane-run's front runs itself and what it hands to the Qt runner.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/front/plain_run.h"
#include "engine/engine.h"
#include "engine/property.h"
#include "runtime/script_host.h"
#include "toolkit/script_file.h"

namespace corvane {
namespace {

// The names on the global object of an engine with these modules.
std::vector<std::string> global_names(const EngineHost& host) {
  // Builds a fresh engine from host and walks its global object's properties; the owner destroys
  // the engine when the function returns, so each name is copied into a std::string first.
  EngineOwner e(create_engine(host));
  std::vector<std::string> names;
  Value iter = VALUE_UNDEFINED;
  // iter holds the walk's position between calls and starts as VALUE_UNDEFINED; the walk ends when
  // next_property returns VALUE_UNDEFINED.
  for (Value k = next_property(e.get(), e->run.global, &iter); k != VALUE_UNDEFINED;
       k = next_property(e.get(), e->run.global, &iter)) {
    std::size_t n = 0;
    const char* p = get_string(e.get(), &k, &n);
    names.emplace_back(p, n);
  }
  return names;
}

// Compares an engine with no modules against one given the device modules. A name found only in
// the second is a global the runtime adds, and each must be in hand_over_names so that a script
// naming it goes to the Qt runner.
TEST(Front, EveryGlobalTheRuntimeAddsIsHandedOver) {
  const std::vector<std::string> engine_only = global_names(EngineHost{});
  RunContext ctx;
  EngineHost host;
  host.modules = device_modules(ctx);
  host.context = &ctx;
  const std::vector<std::string> with_runtime = global_names(host);
  const auto& hand_over = hand_over_names();
  int added = 0;
  for (const std::string& name : with_runtime) {
    if (std::find(engine_only.begin(), engine_only.end(), name) != engine_only.end()) continue;
    ++added;
    EXPECT_NE(std::find(hand_over.begin(), hand_over.end(), name), hand_over.end())
        << "the runtime adds the global " << name << ", which a plain run would not have";
  }
  // Makes sure the check cannot pass with nothing to check, as it would if no global were added.
  EXPECT_GE(added, 14);
}

// As the cases show, a member name such as x.UART counts as naming a global. Names inside strings
// and comments do not count, and a longer identifier such as Boxes does not match Box. global and
// mem count because they can reach or measure every global.
TEST(Front, ScriptsNamingARuntimeGlobalAreHandedOver) {
  struct Case {
    const char* text;
    bool hand_over;
  } cases[] = {
      {"print(1);", false},
      {"Box.sn();", true},
      {"var t = Timer;", true},
      {"x.UART = 1;", true},                       // any name, member names too
      {"print(global.print);", true},              // reaches every global by name
      {"print(mem());", true},                     // weighs the runtime's globals
      {"print('Box'); // GPIO\n/* File */", false},  // strings and comments name nothing
      {"var Boxes = 1; print(Boxes);", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(names_a_hand_over_global(c.text, std::strlen(c.text)), c.hand_over) << c.text;
}

class FrontCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps this scratch folder apart from other runs of the suite.
    dir_ = std::filesystem::temp_directory_path() / ("front_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Builds a null-terminated argv from the copies in args, which stay alive for the call.
  static bool plain(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return plain_run_of(static_cast<int>(args.size()), argv.data()).has_value();
  }
  std::filesystem::path dir_;
};

// Only a readable plain script given alone runs plain. Each refusal shows another reason to hand
// over: an option, a bare word, no argument, a missing file, a folder, a script naming a device
// global, a packed container, or the full-runner variable set.
TEST_F(FrontCommandLine, OnlyAScriptPathAloneIsRunPlain) {
  const std::string script = write("one.js", "print(1);\n");
  EXPECT_TRUE(plain({"corvane-run", script}));
  EXPECT_FALSE(plain({"corvane-run", "--timeout", "5", script}));
  EXPECT_FALSE(plain({"corvane-run", "--help"}));
  EXPECT_FALSE(plain({"corvane-run", "test"}));
  EXPECT_FALSE(plain({"corvane-run"}));
  EXPECT_FALSE(plain({"corvane-run", (dir_ / "missing.js").string()}));
  EXPECT_FALSE(plain({"corvane-run", dir_.string()}));
  EXPECT_FALSE(plain({"corvane-run", write("device.js", "GPIO.set(0, 1);\n")}));
  const std::vector<std::uint8_t> packed = pack_container("print(1);\n", 10, "CORVANE1");
  EXPECT_FALSE(plain({"corvane-run", write("packed.js", std::string(packed.begin(), packed.end()))}));
  ::setenv(FULL_RUNNER_VARIABLE, "1", 1);
  EXPECT_FALSE(plain({"corvane-run", script}));
  ::unsetenv(FULL_RUNNER_VARIABLE);
}

TEST_F(FrontCommandLine, APlainRunKnowsItsScriptByNameWithoutFolder) {
  const std::string script = write("named.js", "print(1);\n");
  std::vector<std::string> args = {"corvane-run", script};
  char* argv[] = {args[0].data(), args[1].data(), nullptr};
  // file_name keeps only the last path component, while text holds the file's bytes unchanged,
  // trailing newline included.
  const auto run = plain_run_of(2, argv);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->file_name, "named.js");
  EXPECT_EQ(std::string(run->text.begin(), run->text.end()), "print(1);\n");
}

}  // namespace
}  // namespace corvane
