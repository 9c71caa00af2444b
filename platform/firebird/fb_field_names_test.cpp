/*
 * Checks the column keys in two ways: against a table of hand-written results, and against a slow
 * search from suffix 1 over random lists. Both routes start with nothing taken for each list, so
 * no case affects the next. The table is run through the slow search too, so its own mistakes
 * would show before the random lists rely on it.
 */
#include "platform/firebird/fb_field_names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/text/text.h"

namespace vantiso {
namespace {

// The rule as first written, one name at a time from suffix 1 up: the reference for the results.
std::vector<std::string> ReferenceKeys(const std::vector<std::string>& ANames) {
  std::vector<std::string> keys;
  std::unordered_set<std::string> taken;
  for (std::string name : ANames) {
    if (taken.count(AsciiUpper(name)) != 0) {
      // Suffixes go on the original name, not on the last try: a third ID tries ID_1, then ID_2,
      // never ID_1_2.
      const std::string base = std::move(name);
      for (int suffix = 1;; ++suffix) {
        name = base + "_" + std::to_string(suffix);
        if (taken.count(AsciiUpper(name)) == 0) break;
      }
    }
    taken.insert(AsciiUpper(name));
    keys.push_back(std::move(name));
  }
  return keys;
}

std::vector<std::string> Keys(const std::vector<std::string>& ANames) {
  TFbFieldNames names;
  std::vector<std::string> keys;
  for (const std::string& name : ANames) keys.push_back(names.Add(name));
  return keys;
}

// In gap_filled_later the third column gets X_1; the fourth finds X_2 taken by a real column and
// gets X_3, so the real x_3 must become x_3_1.
TEST(FbFieldNames, RepeatedNamesGetTheSmallestFreeSuffix) {
  const struct {
    const char* Name;
    std::vector<std::string> Columns;
    std::vector<std::string> Keys;
  } cases[] = {
      {"distinct", {"ID", "NOME"}, {"ID", "NOME"}},
      {"case_blind", {"ID", "ID", "id"}, {"ID", "ID_1", "id_2"}},
      {"suffix_already_a_column", {"ID_1", "ID", "ID", "ID"}, {"ID_1", "ID", "ID_2", "ID_3"}},
      {"given_suffix_then_its_column", {"A", "A", "A_1"}, {"A", "A_1", "A_1_1"}},
      {"gap_filled_later", {"X", "X_2", "X", "X", "x_3"}, {"X", "X_2", "X_1", "X_3", "x_3_1"}},
      {"suffix_of_a_suffix", {"B_1", "B_1", "B", "B"}, {"B_1", "B_1_1", "B", "B_2"}},
      {"empty_name", {"", "", ""}, {"", "_1", "_2"}},
      {"non_ascii_kept_apart", {"AÇÃO", "ação", "AÇÃO"}, {"AÇÃO", "ação", "AÇÃO_1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Keys(c.Columns), c.Keys) << c.Name;
    EXPECT_EQ(ReferenceKeys(c.Columns), c.Keys) << c.Name;
  }
}

// Random select lists drawn from a few names, some already carrying the suffixes the rule hands
// out, so that given and handed-out keys collide in every order.
TEST(FbFieldNames, AgreesWithTheReferenceOnRandomLists) {
  const std::vector<std::string> pool = {"ID",  "id",   "Id_1", "ID_2", "ID_1_1", "ID_10", "X",
                                         "x_1", "X_01", "_1",   "",     "Ç",      "ç_1"};
  // The fixed seed draws the same lists on every run, so a failure can be repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 39; with 13 names in the pool, any list longer than 13 must repeat
    // one.
    std::vector<std::string> names(random() % 40);
    for (std::string& name : names) name = pool[random() % pool.size()];
    ASSERT_EQ(Keys(names), ReferenceKeys(names)) << ::testing::PrintToString(names);
  }
}

}  // namespace
}  // namespace vantiso
