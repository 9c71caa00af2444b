#include "platform/firebird/fb_sequences.h"

#include <gtest/gtest.h>

namespace vantiso {
namespace {

TEST(SequenceGuard, FindsSequenceCallsOutsideLiteralsAndComments) {
  const struct {
    const char* Name;
    const char* Sql;
    bool Advances;
  } cases[] = {
      {"gen_id", "SELECT GEN_ID(G_PEDIDO, 1) FROM RDB$DATABASE", true},
      {"gen_id_lower_spaced", "select gen_id (g, 1) from rdb$database", true},
      {"next_value", "SELECT NEXT VALUE FOR G FROM RDB$DATABASE", true},
      {"next_value_comments", "SELECT NEXT/*a*/VALUE\n--b\n\tFOR G FROM RDB$DATABASE", true},
      {"plain_select", "SELECT ID, NEXT_VALUE FROM T", false},
      {"in_literal", "SELECT 'GEN_ID(G, 1)', 'NEXT VALUE FOR G' FROM T", false},
      {"in_quoted_name", "SELECT \"GEN_ID\" FROM T", false},
      {"in_comment", "SELECT 1 /* GEN_ID(G,1) */ FROM T -- NEXT VALUE FOR G", false},
      {"literal_with_doubled_quote", "SELECT 'it''s' , GEN_ID(G, 1) FROM T", true},
      {"part_of_a_name", "SELECT MY_GEN_ID FROM T", false},
      {"quoted_name_between_words", "SELECT NEXT \"VALUE\" FOR FROM T", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(AdvancesSequence(c.Sql), c.Advances);
  }
}

}  // namespace
}  // namespace vantiso
