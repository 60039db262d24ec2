/*
 * Registers one empty test, which passes once it links and runs.
 */
#include <gtest/gtest.h>
TEST(DemoRun, Placeholder) {}
