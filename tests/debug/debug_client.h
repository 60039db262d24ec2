// tests/debug/debug_client.h — a debug server started in process on a port of its own, an emulation thread
// that reaches the safe point, and a client that sends one request line and reads the whole answer.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "debug/debug_server.h"
#include "debug/debug_server_io.h"
#include "json_check.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/neighbours.h"


// A port the kernel reports free right now.
inline int free_port(void) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Sends `request` as it stands (shutting the sending side when asked) and returns all the server answered.
inline std::string talk(int port, const std::string &request, bool shut_sending = false) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return "(connect failed)";
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (shut_sending) shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, (size_t)n);
    close(fd);
    return reply;
}

// The same with the calling thread as the emulation thread: it reaches the safe point until the client has
// its answer, so what the handler touched is seen here without a data race.
inline std::string talk_polled(int port, const std::string &request) {
    std::string reply;
    std::atomic<bool> done{false};
    std::thread client([&] {
        reply = talk(port, request);
        done = true;
    });
    while (!done) {
        debug_server_poll();
        std::this_thread::yield();
    }
    client.join();
    return reply;
}

// Checks a reply against a table case's expectation: the whole reply when the expectation runs from the id
// to the newline, else a part of it.
inline void expect_reply(const std::string &reply, const std::string &expected, const std::string &what) {
    if (expected.rfind("{\"id\"", 0) == 0 && expected.back() == '\n')
        EXPECT_EQ(reply, expected) << what;
    else
        EXPECT_NE(reply.find(expected), std::string::npos) << what << "\n" << reply.substr(0, 600);
}

// How often `part` occurs in `text`.
inline size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

inline std::string read_token(void) {
    std::ifstream file(debug_server_token_path());
    std::string token;
    std::getline(file, token);
    return token;
}

class DebugServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = temp_.path.string();
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        port_ = free_port();
        ASSERT_EQ(debug_server_init(port_), 0);
        token_ = read_token();
        ASSERT_EQ(token_.size(), 32u);
    }
    void TearDown() override {
        stop_emulation();
        debug_server_shutdown();
        debug_server_set_reply_timeout_ms(30000);
    }
    // The emulation thread: reaches its safe point until stopped.
    void start_emulation() {
        running_ = true;
        emulation_ = std::thread([this] {
            while (running_) {
                debug_server_poll();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    void stop_emulation() {
        running_ = false;
        if (emulation_.joinable()) emulation_.join();
    }
    // Whether the text is one valid JSON value (a table's replies go in one array: one parser run).
    bool is_json(const std::string &text) {
        std::string path = folder_ + "/reply.json";
        std::ofstream(path) << text;
        return json_file_is_valid(path);
    }
    std::string request(const std::string &command, int id, const std::string &extra = "") {
        return "{\"cmd\":\"" + command + "\",\"id\":" + std::to_string(id) + ",\"token\":\"" + token_ + "\"" + extra +
               "}\n";
    }

    TempDir temp_;
    std::string folder_;
    std::string token_;
    int port_ = 0;
    std::atomic<bool> running_{false};
    std::thread emulation_;
};


// One command family over the core's test doubles: the doubles reset, the core booted with `ctx_` as its
// CPU, the server started. `ask` sends one request with id 1 and this thread as the emulation thread.
class DebugCommandTest : public DebugServerTest {
protected:
    struct Case {
        std::string command;
        std::string extra;                  // request members after the token, each led by a comma
        std::string expected;               // as expect_reply takes it
        std::function<void()> before = {};  // run just before the request
    };
    void SetUp() override {
        fake_reset();
        test_boot(&ctx_);
        DebugServerTest::SetUp();
    }
    std::string ask(const std::string &command, const std::string &extra = "") {
        return talk_polled(port_, request(command, 1, extra));
    }
    // Starts the server again, as a new run would: the settings it reads from the environment are read again.
    void restart(void) {
        debug_server_shutdown();
        ASSERT_EQ(debug_server_init(port_), 0);
        token_ = read_token();
    }
    // Asks each case in turn and checks its reply; returns the replies as one JSON array, checked valid
    // (one parser run for the whole table).
    std::string check(const std::vector<Case> &cases) {
        std::string replies;
        for (const Case &c : cases) {
            if (c.before) c.before();
            const std::string reply = ask(c.command, c.extra);
            expect_reply(reply, c.expected, c.command + c.extra);
            replies += (replies.empty() ? "[" : ",") + reply;
        }
        replies = replies.empty() ? "[]" : replies + "]";
        EXPECT_TRUE(is_json(replies)) << replies;
        return replies;
    }
    CPUState ctx_{};
};
