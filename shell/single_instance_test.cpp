#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/os/system.h"

namespace vantiso {
namespace {

// A name of this build's own for each test, so a test never meets a tray program running on the
// machine, nor the same test of another build folder. It stays the same in a child process
// running the same program, which Windows needs: there a child re-runs the test from its start.
// Hashed, since a Unix socket's name is short.
std::string GuardName() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string key = ProgramPath() + "|" + test->test_suite_name() + "." + test->name();
  return std::string(kSingleInstanceName) + ".test." +
         std::to_string(std::hash<std::string>{}(key));
}

TEST(SingleInstance, TheProgramsNameIsTheMachineWideOne) {
  EXPECT_EQ(kSingleInstanceName, "Global\\BrivantaVantiso");
}

TEST(SingleInstance, SecondTakeIsRefusedWhileTheFirstHolds) {
  const std::string name = GuardName();
  TSingleInstanceGuard first(name);
  EXPECT_TRUE(first.Held());
  EXPECT_FALSE(first.AlreadyRunning());

  TSingleInstanceGuard second(name);
  EXPECT_TRUE(second.AlreadyRunning());
  EXPECT_FALSE(second.Held());
  // The refused one gives nothing back: the first still holds.
  second.Release();
  TSingleInstanceGuard third(name);
  EXPECT_TRUE(third.AlreadyRunning());
  EXPECT_TRUE(first.Held());

  // Another name is another guard.
  TSingleInstanceGuard other(name + ".other");
  EXPECT_TRUE(other.Held());
}

TEST(SingleInstance, TakeAfterReleaseOrDestructionSucceeds) {
  const std::string name = GuardName();
  {
    TSingleInstanceGuard first(name);
    ASSERT_TRUE(first.Held());
    first.Release();
    EXPECT_FALSE(first.Held());
    first.Release();  // a second release does nothing
    TSingleInstanceGuard second(name);
    EXPECT_TRUE(second.Held());
    EXPECT_FALSE(second.AlreadyRunning());
  }
  // Destruction releases too.
  TSingleInstanceGuard again(name);
  EXPECT_TRUE(again.Held());
}

TEST(SingleInstance, ANameThatCannotBeTriedLeavesTheProgramUnguarded) {
  // Too long for a Unix socket's name, and below an object folder Windows does not have.
  TSingleInstanceGuard guard(GuardName() + "\\sem-pasta\\" + std::string(200, 'x'));
  EXPECT_FALSE(guard.Held());
  EXPECT_FALSE(guard.AlreadyRunning());
  guard.Release();
}

// The children below run through GoogleTest's exit checks: a fork on Linux, a new run of this
// program on Windows (which first runs the test's lines above the check again). Nothing above a
// check may therefore expect this process to be the first.
TEST(SingleInstanceDeathTest, AnotherProcessMeetsTheGuard) {
  const std::string name = GuardName();
  TSingleInstanceGuard mine(name);
  EXPECT_EXIT(
      {
        // A forked child drops its copy of the parent's hold (the parent's own stays); a re-run
        // child was refused above and holds nothing to drop.
        mine.Release();
        TSingleInstanceGuard other(name);
        std::_Exit(other.AlreadyRunning() && !other.Held() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(mine.Held());
  TSingleInstanceGuard again(name);
  EXPECT_TRUE(again.AlreadyRunning()) << "the child took the parent's name away";
}

TEST(SingleInstanceDeathTest, AProcessEndingWithoutReleaseFreesTheName) {
  const std::string name = GuardName();
  EXPECT_EXIT(
      {
        TSingleInstanceGuard child(name);
        // No destructor runs: the system alone frees the name.
        std::_Exit(child.Held() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  TSingleInstanceGuard after(name);
  EXPECT_TRUE(after.Held());
}

}  // namespace
}  // namespace vantiso
