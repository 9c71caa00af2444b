// The entry of the Qt front's GoogleTest programs: an application object of their own around the
// tests, in place of Qt Test's (whose watchdog thread ThreadSanitizer cannot see into).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
