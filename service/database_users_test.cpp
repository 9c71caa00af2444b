/*
 * Checks the wording made from a TFbUserRights filled in by hand, so no database is needed.
 */
#include "service/database_users.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantiso {
namespace {

TEST(DatabaseUsers, TheCellNamesWhatTheUserReachesWhenItMayNotDoEverything) {
  TFbUserRights reader;
  EXPECT_EQ(WriteRightsCell(reader), "só leitura");

  TFbUserRights reaches;
  reaches.ReachesWrites = {"P_GRAVA", "V_PROXIMO"};
  EXPECT_EQ(WriteRightsCell(reaches),
            "pode alterar (pode avançar sequências ou gravar por meio de P_GRAVA, V_PROXIMO)");

  // Seven names against a limit of five: A to E are listed and the other 7 - 5 = 2 are only
  // counted.
  reaches.ReachesWrites = {"A", "B", "C", "D", "E", "F", "G"};
  reaches.SequenceUsage = true;
  EXPECT_EQ(WriteRightsReasons(reaches),
            "pode avançar sequências, pode avançar sequências ou gravar por meio de A, B, C, D, E "
            "e mais 2");

  // The owner reaches every such object; naming them would only bury the reason.
  reaches.Owner = true;
  // Ownership drops only the list of names; SequenceUsage, still set from above, keeps its own
  // reason.
  EXPECT_EQ(WriteRightsReasons(reaches), "dono do banco, pode avançar sequências");
}

}  // namespace
}  // namespace vantiso
