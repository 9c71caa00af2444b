/*
 * Runs ExecutarPrograma with real guards and recorded steps, checking the exit code and the exact
 * order of calls. TEntry supplies the steps and appends each call to one list; its run and destroy
 * steps also try a guard name, so their entries tell whether another start could pass at that
 * moment. The tests compare the whole list, so an extra, missing or misplaced step fails them.
 */
#include "shell/program_entry.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shell/single_instance.h"
#include "shell/window_model.h"

namespace vantiso {
namespace {

// The random suffix keeps a test from meeting the guard of a running program or of another test
// run.
std::string FreshGuardName() {
  return std::string(kSingleInstanceName) + ".entry-test." + std::to_string(std::random_device{}());
}

// The toolkit's steps, each recording its call; the window's run and destruction look at the
// guard's name as a new start would at that moment.
class TEntry {
 public:
  // The steps capture this, so a copied or moved TEntry would hold steps that still write to the
  // original's list.
  explicit TEntry(std::string AName) : FName(std::move(AName)) {
    FSteps.ShowNotice = [this](const std::string& AText) { FCalls.push_back("notice: " + AText); };
    FSteps.RunWindow = [this] {
      FCalls.push_back(std::string("run, new start ") + NewStart());
      // Thrown after the call is recorded, so a failed run still leaves its "run" entry; an empty
      // text means the run returns normally.
      if (!FRunFailure.empty()) throw std::runtime_error(FRunFailure);
    };
    FSteps.DestroyWindow = [this] {
      FCalls.push_back(std::string("destroy, new start ") + NewStart());
    };
    FSteps.ReportFailure = [this](const std::string& AText) {
      FCalls.push_back("failure: " + AText);
    };
  }

  const TProgramSteps& Steps() const { return FSteps; }
  const std::vector<std::string>& Calls() const { return FCalls; }
  void FailRunWith(std::string AText) { FRunFailure = std::move(AText); }

 private:
  // The probe lasts only for this call, so a name it obtains is free again for the next one.
  // "refused" means merely not held.
  const char* NewStart() const {
    TSingleInstanceGuard probe(FName);
    return probe.Held() ? "passes" : "refused";
  }

  std::string FName;
  TProgramSteps FSteps;
  std::vector<std::string> FCalls;
  std::string FRunFailure;
};

TEST(ProgramEntry, ASecondStartShowsTheNoticeAndRunsNoWindow) {
  const std::string name = FreshGuardName();
  TSingleInstanceGuard first(name);
  ASSERT_TRUE(first.Held());
  TSingleInstanceGuard second(name);
  ASSERT_TRUE(second.AlreadyRunning());

  TEntry entry(name);
  EXPECT_EQ(ExecutarPrograma(second, entry.Steps()), 0);
  EXPECT_EQ(entry.Calls(),
            std::vector<std::string>{std::string("notice: ") + janela::kJaEmExecucao});
  // The early return must leave the name with the first guard, so a third start is still turned
  // away.
  TSingleInstanceGuard third(name);
  EXPECT_TRUE(third.AlreadyRunning()) << "the first start lost its hold";
}

TEST(ProgramEntry, TheGuardIsReleasedBeforeTheWindowIsDestroyed) {
  const std::string name = FreshGuardName();
  TSingleInstanceGuard guard(name);
  ASSERT_TRUE(guard.Held());

  TEntry entry(name);
  EXPECT_EQ(ExecutarPrograma(guard, entry.Steps()), 0);
  // Destroying the window before the release would turn the second entry into "refused".
  EXPECT_EQ(entry.Calls(),
            (std::vector<std::string>{"run, new start refused", "destroy, new start passes"}));
  EXPECT_FALSE(guard.Held());
}

TEST(ProgramEntry, AFailedRunIsReportedAndStillReleasesAndDestroys) {
  const std::string name = FreshGuardName();
  TSingleInstanceGuard guard(name);
  ASSERT_TRUE(guard.Held());

  TEntry entry(name);
  entry.FailRunWith("Falha ao criar a janela");
  EXPECT_EQ(ExecutarPrograma(guard, entry.Steps()), 1);
  EXPECT_EQ(entry.Calls(),
            (std::vector<std::string>{"run, new start refused", "failure: Falha ao criar a janela",
                                      "destroy, new start passes"}));
  EXPECT_FALSE(guard.Held());
}

TEST(ProgramEntry, AGuardThatCouldNotTryTheNameRunsTheWindowUnguarded) {
  // Too long for a Unix socket's name, and below an object folder Windows does not have.
  TSingleInstanceGuard guard(FreshGuardName() + "\\sem-pasta\\" + std::string(200, 'x'));
  // Neither held nor already running: the entry tests only AlreadyRunning, so the window still
  // runs.
  ASSERT_FALSE(guard.Held());
  ASSERT_FALSE(guard.AlreadyRunning());

  // A separate, valid name that nobody holds, hence "passes" in both entries.
  TEntry entry(FreshGuardName());
  EXPECT_EQ(ExecutarPrograma(guard, entry.Steps()), 0);
  EXPECT_EQ(entry.Calls(),
            (std::vector<std::string>{"run, new start passes", "destroy, new start passes"}));
}

}  // namespace
}  // namespace vantiso
