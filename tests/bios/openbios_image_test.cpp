#include <gtest/gtest.h>
TEST(OpenBiosImage, Placeholder) {}
