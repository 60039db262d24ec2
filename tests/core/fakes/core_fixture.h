// tests/core/fakes/core_fixture.h — a freshly booted core with recording neighbours.
#pragma once
#include <gtest/gtest.h>

#include "core/cpu_state.h"
#include "tests/core/fakes/neighbours.h"

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_reset();
        test_boot(&ctx);
    }
    CPUState ctx{};
};
