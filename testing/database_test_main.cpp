// The main of the test programs that reach a database server. A test may leave an attach that its
// connect gave up still waiting for a silent server; the program then ends without running the
// client library's exit handlers under it (EndProcess).
#include <gtest/gtest.h>

#include "platform/firebird/fb_connection.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vantiso::EndProcess(RUN_ALL_TESTS());
}
