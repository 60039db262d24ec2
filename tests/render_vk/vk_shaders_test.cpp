// Every embedded SPIR-V module passes spirv-val for Vulkan 1.1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "render_vk/vk_internal.h"

// Each module goes to its own temporary file because spirv-val runs as a separate process and
// takes a path; its exit status decides the result.
TEST(VkShaders, EveryModuleValidates) {
    for (const VkShaderBlob &b : k_vk_shaders) {
        ASSERT_GT(b.bytes, 20u) << b.name;
        EXPECT_EQ(b.words[0], 0x07230203u) << b.name;
        char path[] = "/tmp/korvalith_spvXXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, b.words, b.bytes), ssize_t(b.bytes));
        close(fd);
        const std::string cmd = std::string("spirv-val --target-env vulkan1.1 ") + path + " 2>&1";
        // Not fatal, so the file is still removed and the remaining modules are checked.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << b.name;
        unlink(path);
    }
}
