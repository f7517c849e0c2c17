// Every test program starts from the same neutral environment: C locale and UTC. A test that
// needs another time zone sets it with ScopedTimeZone.
#include <clocale>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C");
  setenv("TZ", "UTC", 1);
  tzset();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
