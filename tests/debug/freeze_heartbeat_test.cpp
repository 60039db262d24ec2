// Freeze dump: backend name, file naming, contents, and the dump policy.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "debug/debug_server.h"
#include "debug/debug_server_io.h"
#include "debug/freeze_heartbeat.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"
#include "tests/debug/json_check.h"

namespace {

// Checks the freeze dump from its file name to its JSON contents, and the policy that decides when
// a dump is due. A fatal dump is written to the current folder and at most once per process, so
// each dump test runs it in a child that first changes into a temporary folder; the parent then
// reads the file left behind. The policy is plain state in a struct: observations ask whether to
// dump, and the result of each attempt is reported back.
TEST(FreezeHeartbeat, BackendName) {
    EXPECT_STREQ(freeze_heartbeat_backend(), "psx-runtime");
    // An empty or null name keeps the current one.
    freeze_heartbeat_start("");
    freeze_heartbeat_start(nullptr);
    EXPECT_STREQ(freeze_heartbeat_backend(), "psx-runtime");
    freeze_heartbeat_start("0123456789012345678901234567890123456789");
    // Names are cut to 31 characters: the 40 digits passed in lose their last nine.
    EXPECT_STREQ(freeze_heartbeat_backend(), "0123456789012345678901234567890");
    // Puts the name back, because it is process-wide and the dump test expects psx-runtime in the
    // file.
    freeze_heartbeat_start("psx-runtime");
}

TEST(FreezeHeartbeat, PathFormat) {
    char buffer[128];
    EXPECT_EQ(freeze_dump_format_path(buffer, sizeof buffer, "psx-runtime", 1700000000, 3), 1);
    EXPECT_STREQ(buffer, "psx_freeze_dump_psx-runtime_1700000000_3.json");
    // A path that does not fit is reported as 0, as are a null buffer, a null name and a size of
    // 0.
    EXPECT_EQ(freeze_dump_format_path(buffer, 20, "psx-runtime", 1700000000, 3), 0);
    EXPECT_EQ(freeze_dump_format_path(nullptr, 20, "psx-runtime", 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buffer, sizeof buffer, nullptr, 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buffer, 0, "x", 1, 0), 0);
}

class FreezeDumpTest : public CoreTest {};

TEST_F(FreezeDumpTest, DumpWithoutAContextHoldsZeros) {
    TempDir dir;
    // The child's exit code 2 means that it could not enter the folder, so a dump is not left in
    // the working folder of the test run.
    EXPECT_EXITS_WITH(
        {
            if (chdir(dir.path.c_str()) != 0) exit(2);
            debug_server_set_cpu(nullptr);
            freeze_heartbeat_fatal_dump("reason");
            freeze_heartbeat_fatal_dump("again");  // at most once per process
            exit(0);
        },
        0, "");
    std::string path, text;
    int files = 0;
    for (auto &entry : std::filesystem::directory_iterator(dir.path)) {
        path = entry.path().string();
        ++files;
    }
    // One file after two calls shows that the second call wrote nothing.
    ASSERT_EQ(files, 1);
    EXPECT_TRUE(json_file_is_valid(path));
    text = dir.read(std::filesystem::path(path).filename().c_str());
    // With no CPU context the sections are still written, as empty lists and zero registers, so a
    // reader of the dump finds the same members either way.
    for (const char *member : {"\"backend\": \"psx-runtime\"", "\"wedge_kind\": 4", "\"wedge_kind_name\": \"fatal\"",
                               "\"heartbeat_ring\":[\n],", "\"wtrace_all\":[]", "\"dirty_block\":[]", "\"main_stack\":[]",
                               "\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}",
                               "\"gpr\":[\"0x00000000\",\"0x00000000\""})
        EXPECT_NE(text.find(member), std::string::npos) << member;
    EXPECT_EQ(text.find("reason"), std::string::npos) << "the reason itself is not written";
}

// With the server running, the thread-event and restore sections hold what the core reported, oldest
// first, in the dump's short form.
TEST_F(FreezeDumpTest, DumpListsTheThreadAndRestoreTraces) {
    TempDir dir;
    // The port comes from the process id, in the range 20000 to 39999, so that test programs
    // running side by side rarely meet: id 45123 gives 25123. The runtime folder is the dump
    // folder too, so the token is written beside the dump.
    EXPECT_EXITS_WITH(
        {
            if (chdir(dir.path.c_str()) != 0) exit(2);
            setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
            if (debug_server_init(20000 + getpid() % 20000) != 0) exit(3);
            debug_server_log_thread_event(10, nullptr, 0x80001000, 0, 0);
            debug_server_log_thread_event(32, nullptr, 0x80001000, 0x80001100, 0x80012340);
            debug_server_log_restore_event(2, 0x80070000, 1);
            freeze_heartbeat_fatal_dump("reason");
            debug_server_shutdown();
            exit(0);
        },
        0, "");
    std::string text;
    // Selects by extension, as the folder is shared with the server's token file.
    for (auto &entry : std::filesystem::directory_iterator(dir.path))
        if (entry.path().extension() == ".json") {
            EXPECT_TRUE(json_file_is_valid(entry.path().string()));
            text = dir.read(entry.path().filename().c_str());
        }
    // The second fragment begins with the end of the first event, which ties the two together in
    // order. Each trace numbers its events from 0 on its own.
    for (const char *member :
         {"\"thread_trace\":[{\"seq\":0,\"kind\":10,\"name\":\"fiber_entry\",",
          "},{\"seq\":1,\"kind\":32,\"name\":\"deferred_switch_escape\",\"current_tcb\":\"0x80001000\","
          "\"target_tcb\":\"0x80001100\",\"current_state\":\"0x00000000\",\"target_state\":\"0x00000000\","
          "\"target_pc\":\"0x80012340\",",
          "\"restore_trace\":[{\"seq\":0,\"kind\":2,\"name\":\"rfe_escape\",\"jmp\":1,\"target\":\"0x80070000\","})
        EXPECT_NE(text.find(member), std::string::npos) << member;
}

TEST(FreezeDumpPolicy, EpisodesAndUpgrades) {
    // The zeroed struct is the starting state: no episode open and nothing done.
    FreezeDumpPolicy p{};
    // The first observation of a class opens an episode and asks for a dump; the same class again
    // does not. Class 1 outranks class 2 and asks once more within the same episode.
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 0), 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 1) << "the upgrade to class 1";
    EXPECT_EQ(p.episode_class, 1u);
    // Nineteen calm observations are one too few, so the episode must still be open before the
    // twentieth.
    for (int i = 0; i < 19; ++i) freeze_dump_policy_observe(&p, 0, 0);
    EXPECT_EQ(p.in_episode, 1u);
    freeze_dump_policy_observe(&p, 0, 0);
    EXPECT_EQ(p.in_episode, 0u) << "twenty calm observations close the episode";
    EXPECT_EQ(freeze_dump_policy_observe(&p, 4, 0), 0) << "class 4 is ignored";
    EXPECT_EQ(freeze_dump_policy_observe(&p, 3, 1), 0) << "suppressed";
    EXPECT_EQ(freeze_dump_policy_observe(nullptr, 3, 0), 0);
}

TEST(FreezeDumpPolicy, ThreeFailuresMarkTheGroupDone) {
    FreezeDumpPolicy p{};
    // A failed attempt lets the same class ask again without a calm spell in between. The third
    // failure gives up on the group.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(freeze_dump_policy_observe(&p, 3, 0), 1) << i;
        freeze_dump_policy_record_result(&p, 0);
    }
    EXPECT_EQ(p.other_done, 1u);
    EXPECT_EQ(p.dumps_failed, 3u);
    // Class 5 shares the group with class 3, so it is turned down without having failed itself,
    // and the refusal is counted.
    EXPECT_EQ(freeze_dump_policy_observe(&p, 5, 0), 0);
    EXPECT_EQ(p.dumps_suppressed, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 1) << "class 1 is its own group";
    // One success is enough to mark class 1 done, and reporting it clears the pending class.
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(p.class1_done, 1u);
    EXPECT_EQ(p.dumps_written, 1u);
    EXPECT_EQ(p.pending_class, 0u);
}

}  // namespace
