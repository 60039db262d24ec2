// The command server in process: the I/O thread, the token, the hand-over to the emulation thread's safe
// point, late replies, and every name of the command table.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "debug/debug_commands.h"
#include "debug/debug_dump.h"
#include "debug/debug_server.h"
#include "debug_client.h"
#include "json_check.h"


// Talks to a running command server over its TCP port and compares the reply lines. The I/O thread
// answers a ping by itself and checks the token; other requests wait until debug_server_poll runs
// them on the emulation side, so tests that expect such replies call start_emulation or poll by
// hand. Tests in which the process ends fork a child first and start the server inside it. The
// token file's place follows the XDG and HOME variables, which must be set before
// debug_server_init.
TEST_F(DebugServerTest, TokenFileIsPrivateAndNamedAfterThePort) {
    struct stat info;
    // Uses lstat, not stat, so a symbolic link would be seen as a link and fail the regular-file
    // check.
    ASSERT_EQ(lstat(debug_server_token_path(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::string(debug_server_token_path()),
              folder_ + "/korvalith-debug-" + std::to_string(port_) + ".token");
    DebugServerStatus status;
    debug_server_get_status(&status);
    EXPECT_EQ(status.listening, 1);
    EXPECT_EQ(status.port, port_);
}

TEST_F(DebugServerTest, PingIsAnsweredByTheIoThreadWhileTheEmulationThreadIsStopped) {
    // Emulation is not started in this test, so an answer can only come from the I/O thread. The
    // request's id 7 is not echoed.
    const char *k_pong = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
    EXPECT_EQ(talk(port_, "{\"cmd\":\"ping\",\"id\":7}\n"), k_pong);  // no token needed, id 0
    EXPECT_EQ(talk(port_, "ping\r\n"), k_pong);
    // A "ping" in another member does not make the request a ping.
    EXPECT_EQ(talk(port_, "{\"cmd\":\"frame\",\"id\":4,\"note\":\"ping\"}\n"),
              "{\"id\":4,\"ok\":false,\"error\":\"unauthorized\"}\n");
}

TEST_F(DebugServerTest, RequestsWithoutTheTokenAreRefused) {
    start_emulation();
    const std::string refused = "{\"id\":3,\"ok\":false,\"error\":\"unauthorized\"}\n";
    EXPECT_EQ(talk(port_, "{\"cmd\":\"quit\",\"id\":3}\n"), refused);
    // A token of the right length with other digits and a token one character short are both
    // refused: neither the length nor a matching beginning is enough.
    EXPECT_EQ(talk(port_, "{\"cmd\":\"quit\",\"id\":3,\"token\":\"" + std::string(32, '0') + "\"}\n"), refused);
    EXPECT_EQ(talk(port_, "{\"cmd\":\"quit\",\"id\":3,\"token\":\"" + token_.substr(0, 31) + "\"}\n"), refused);
    EXPECT_EQ(talk(port_, "frame\n"), "{\"id\":0,\"ok\":false,\"error\":\"unauthorized\"}\n");
    // The refusal turns into "unknown command" once the token is right, which shows that the token
    // is checked before the name is looked up. Negative ids are echoed too.
    EXPECT_EQ(talk(port_, request("nosuch", -3)), "{\"id\":-3,\"ok\":false,\"error\":\"unknown command\"}\n");
}

TEST_F(DebugServerTest, LinesThatNeverCompleteGetNoReply) {
    start_emulation();
    EXPECT_EQ(talk(port_, "\n"), "");
    EXPECT_EQ(talk(port_, "{\"cmd\":\"ping\"", true), "");  // closed before its line feed
    // 8,191 characters without a line feed are taken as the line.
    std::string full = request("nosuch", 9);
    full.resize(full.size() - 2);  // without "}\n"
    full += ",\"pad\":\"";
    // Fills the line to exactly 8,191 characters; the 2 leaves room for the closing quote and
    // brace. The line has to stay valid with its token in place, or the reply would be a refusal.
    full += std::string(8191 - full.size() - 2, 'p') + "\"}";
    ASSERT_EQ(full.size(), 8191u);
    EXPECT_EQ(talk(port_, full), "{\"id\":9,\"ok\":false,\"error\":\"unknown command\"}\n");
}

TEST_F(DebugServerTest, ALateReplyNeverReachesTheNextClient) {
    debug_server_set_reply_timeout_ms(100);
    // Nothing polls yet, so the wait runs out after 100 ms. This reply comes without an id.
    EXPECT_EQ(talk(port_, request("nosuch", 1)), "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    // Run on the test's own thread before start_emulation, so the late reply exists before the
    // second client connects. That client must see id 2, not id 1.
    debug_server_poll();  // the request given up on still runs, and its reply is ready too late
    start_emulation();
    EXPECT_EQ(talk(port_, request("nosuch", 2)), "{\"id\":2,\"ok\":false,\"error\":\"unknown command\"}\n");
}

TEST_F(DebugServerTest, EveryCommandNameAnswersWithOneValidJsonValue) {
    debug_dump_set_folder((folder_ + "/dumps").c_str());  // the file-writing commands write here
    start_emulation();
    int names = 0;
    std::string all = "[";  // every reply in one array: one JSON check for the lot
    // The table ends at an entry with a null name. The counter advances in the loop header, so
    // names skipped by continue still count and each request's id is its table index.
    for (const DebugCommand *command = g_debug_commands; command->name; ++command, ++names) {
        std::string name = command->name;
        if (name == "quit") continue;  // ends the process: tested in a child
        std::string reply = talk(port_, request(name, names));
        if (name == "synth_recurse") {
            EXPECT_EQ(reply, "");  // answers nothing by design
            continue;
        }
        ASSERT_FALSE(reply.empty()) << name;
        EXPECT_EQ(reply.back(), '\n') << name << ": " << reply;  // one value (dispatch_tail spans two lines)
        EXPECT_EQ(reply.find("unknown command"), std::string::npos) << name;
        int id = name == "ping" ? 0 : names;  // the I/O thread's pong carries id 0
        // rfind with position 0 tests for a prefix: the reply must begin with its own request's
        // id.
        EXPECT_EQ(reply.rfind("{\"id\":" + std::to_string(id) + ",\"ok\":", 0), 0u) << name << ": " << reply;
        // Each reply brings its line feed along, which JSON allows as white space between array
        // elements.
        all += (all.size() > 1 ? "," : "") + reply;
    }
    // Must be changed together with the command table.
    EXPECT_EQ(names, 344);
    std::string path = folder_ + "/replies.json";
    std::ofstream(path) << all << "]";
    EXPECT_TRUE(json_file_is_valid(path)) << all;
    debug_dump_set_folder(nullptr);
}

TEST_F(DebugServerTest, SocatClientGetsThePong) {
    if (std::system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
    std::string out = folder_ + "/socat.out";
    // The doubled backslash leaves \n for the shell's printf to turn into the line feed that
    // completes the request.
    std::string command = "printf '{\"cmd\":\"ping\"}\\n' | socat - TCP:127.0.0.1:" + std::to_string(port_) + " > '" +
                          out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(out);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}");
}

TEST(DebugServerQuit, AnswersThenEndsTheProcessWithStatusZero) {
    TempDir temp;
    std::string folder = temp.path.string();
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    int port = free_port();
    // The child writes one byte here once the server is up. Without that wait the parent could
    // read the token file before it exists.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // The child leaves through _exit on failure, so the exit handlers and buffers inherited
        // from the test program do not run twice. Codes 3 and 4 tell the failures apart from the
        // expected 0.
        if (debug_server_init(port) != 0) _exit(3);
        char go = 1;
        if (write(ready[1], &go, 1) != 1) _exit(4);
        // The quit request is carried out inside debug_server_poll, which is the way out of this
        // loop.
        for (;;) {
            debug_server_poll();
            usleep(200);
        }
    }
    // With the parent's write end closed, read returns 0 if the child dies early instead of
    // blocking forever.
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    std::string path = folder + "/korvalith-debug-" + std::to_string(port) + ".token";
    std::ifstream file(path);
    std::string token;
    std::getline(file, token);
    EXPECT_EQ(talk(port, "{\"cmd\":\"quit\",\"id\":5,\"token\":\"" + token + "\"}\n"), "{\"id\":5,\"ok\":true}\n");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat info;
    EXPECT_NE(stat(path.c_str(), &info), 0) << "the token file goes with the server";
}

// Without a runtime folder the token goes to the state folder, made with the folders above it.
TEST(DebugServerToken, StateFolderIsMadeWhenHomeHasNone) {
    TempDir temp;
    const std::string home = (temp.path / "home").string();
    mkdir(home.c_str(), 0700);
    const char *saved_runtime = getenv("XDG_RUNTIME_DIR");
    // The value is copied before unsetenv, which may invalidate the pointer from getenv.
    // Afterwards saved_runtime only tells whether the variable was set.
    const std::string runtime = saved_runtime ? saved_runtime : "";
    const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    unsetenv("XDG_RUNTIME_DIR");
    // With this variable also gone, the path has to be built from HOME.
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", home.c_str(), 1);
    const int port = free_port();
    ASSERT_EQ(debug_server_init(port), 0);
    const std::string folder = home + "/.local/state/korvalith";
    EXPECT_EQ(std::string(debug_server_token_path()), folder + "/korvalith-debug-" + std::to_string(port) + ".token");
    struct stat info;
    ASSERT_EQ(stat((home + "/.local").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Shut down before HOME is restored and the temporary folder is removed, while the token's
    // folder is still there.
    debug_server_shutdown();
    setenv("HOME", saved_home.c_str(), 1);
    if (saved_runtime) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

TEST(DebugServerExit, AnExitWithoutShutdownStopsTheServerAndRemovesTheToken) {
    TempDir temp;
    setenv("XDG_RUNTIME_DIR", temp.path.c_str(), 1);
    int port = free_port();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (debug_server_init(port) != 0) _exit(3);
        // Calls exit, not _exit, because the cleanup under test runs from exit handlers and
        // destructors. A std::terminate would end the child by a signal and fail WIFEXITED.
        exit(0);  // the I/O thread still runs: exit must not end in std::terminate
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path)) << "the token file was left behind";
}
