// The sound library's socket layer: URL splitting and base64, the rings
// that the socket thread fills and drains (over a socketpair), buffering
// rules, line reads that end on close, time-out and abort, and the slot limit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "system/system_memory.h"
#include "system/system_net.h"
#include "system/system_thread.h"

namespace {

TEST(SndNetUrl, SplitTable) {
    struct Case {
        const char* url;
        int ok;
        const char* host;
        int port;
        const char* path;
        const char* credentials;
    } cases[] = {
        {"http://joe:secret@radio.example:8000/live.mp3", 1, "radio.example", 8000, "/live.mp3", "am9lOnNlY3JldA=="},
        {"HTTP://Example.org", 1, "Example.org", 80, "/", ""},
        {"http://example.org/", 1, "example.org", 80, "/", ""},
        {"http://example.org:81", 1, "example.org", 81, "/", ""},
        {"http://example.org/a b.ogg \r\n", 1, "example.org", 80, "/a b.ogg", ""},
        {"http:\\\\host:9/x", 1, "host", 9, "/x", ""},
        {"http://host/path@with-at", 1, "host", 80, "/path@with-at", ""},
        {"ftp://example.org/a", 0, "", 0, "", ""},
        {"http:/example.org", 0, "", 0, "", ""},
        {"", 0, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        char host[64] = "", credentials[64] = "", path[64] = "";
        int port = 0;
        ASSERT_EQ(
            snd_net_parse_url(c.url, host, sizeof host, credentials, sizeof credentials, &port, path, sizeof path),
            c.ok)
            << c.url;
        if (!c.ok) continue;
        EXPECT_STREQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_STREQ(path, c.path) << c.url;
        EXPECT_STREQ(credentials, c.credentials) << c.url;
    }
    // Parts that do not fit their buffers are refused, never cut.
    char host[8], path[8];
    int port;
    EXPECT_EQ(snd_net_parse_url("http://averylonghost/", host, sizeof host, nullptr, 0, &port, path, sizeof path), 0);
    EXPECT_EQ(snd_net_parse_url("http://h/averylongpath", host, sizeof host, nullptr, 0, &port, path, sizeof path), 0);
}

TEST(SndNetUrl, Base64IsTheStandardAlphabetWithFill) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"\xff\xfe\xfd", "//79"},
                 {"user:pa ss", "dXNlcjpwYSBzcw=="}};
    for (const Case& c : cases) {
        char* got = snd_net_base64_encode(c.in);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.out) << c.in;
        snd_memory_free(nullptr, got, "test", 0);
    }
    EXPECT_EQ(snd_net_base64_encode(nullptr), nullptr);
}

// A socket of the layer over one end of a socketpair; the test plays the
// server on the other end.
class SndNetSocket : public ::testing::Test {
protected:
    void SetUp() override {
        snd_net_get_buffer_properties(&size_, &pre_, &re_);
        timeout_ = snd_net_get_timeout();
    }
    void TearDown() override {
        if (peer_ >= 0) close(peer_);
        snd_net_stop();
        snd_net_set_buffer_properties(size_, pre_, re_);
        snd_net_set_timeout(timeout_);
    }
    SND_SOCKET* Open(int ring, int prebuffer, int rebuffer, bool thread = true) {
        snd_net_set_buffer_properties(ring, prebuffer, rebuffer);
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        peer_ = fds[1];
        if (thread) {
            EXPECT_EQ(snd_net_start(), 1);
        }
        SND_SOCKET* s = snd_net_socket_create(fds[0]);
        EXPECT_NE(s, nullptr);
        return s;
    }
    void Serve(const std::string& data) { ASSERT_EQ(write(peer_, data.data(), data.size()), (ssize_t)data.size()); }
    // What the layer sent to the peer: n bytes, or what came within 2 s.
    std::string Receive(size_t n) {
        std::string out;
        char buf[4096];
        while (out.size() < n) {
            pollfd p{peer_, POLLIN, 0};
            if (poll(&p, 1, 2000) != 1) break;
            const ssize_t got = read(peer_, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0) break;
            out.append(buf, static_cast<size_t>(got));
        }
        return out;
    }
    static bool WaitFor(SND_SOCKET* s, int fill) {
        for (int k = 0; k < 400; k++) {
            int got = 0;
            snd_net_socket_get_fill(s, &got, nullptr);
            if (got >= fill) return true;
            snd_sleep(5);
        }
        return false;
    }
    std::string Read(SND_SOCKET* s, int n) {
        std::string out(static_cast<size_t>(n), '\0');
        const int got = snd_net_socket_read(s, out.data(), n);
        out.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return out;
    }

    int peer_ = -1;
    int size_ = 0, pre_ = 0, re_ = 0, timeout_ = 0;
};

TEST_F(SndNetSocket, ReceiveRingWrapsAndKeepsOneByteFree) {
    SND_SOCKET* s = Open(16, 1, 1);
    s->flags |= SND_SOCKET_KEEPWAITING;
    Serve("0123456789");
    ASSERT_TRUE(WaitFor(s, 10));
    EXPECT_EQ(Read(s, 10), "0123456789");
    // Twenty more bytes: the ring wraps and holds at most 15 of them at once.
    Serve("abcdefghijklmnopqrst");
    ASSERT_TRUE(WaitFor(s, 15));
    snd_sleep(30);
    int fill = 0;
    snd_net_socket_get_fill(s, &fill, nullptr);
    EXPECT_EQ(fill, 15);
    std::string got = Read(s, 7);
    ASSERT_TRUE(WaitFor(s, 13));
    got += Read(s, 13);
    EXPECT_EQ(got, "abcdefghijklmnopqrst");
}

TEST_F(SndNetSocket, SendRingNeverOverwritesUnsentBytesAndWraps) {
    SND_SOCKET* s = Open(1000, 1, 1, false);  // no thread yet: nothing drains the ring
    const std::string big(9000, 'x');
    EXPECT_EQ(snd_net_socket_write(s, big.data(), 9000), 8191);
    EXPECT_EQ(snd_net_socket_write(s, "y", 1), 0);
    int sent = 0;
    snd_net_socket_get_fill(s, nullptr, &sent);
    EXPECT_EQ(sent, 8191);
    // The thread drains it in order; a second write then wraps.
    ASSERT_EQ(snd_net_start(), 1);
    std::string want(8191, 'x');
    std::string more;
    for (int k = 0; k < 5000; k++) more += static_cast<char>('a' + k % 26);
    std::string received = Receive(8191);
    EXPECT_EQ(snd_net_socket_write(s, more.data(), 5000), 5000);
    received += Receive(5000);
    EXPECT_EQ(received, want + more);
    EXPECT_EQ(snd_net_socket_printf(s, "GET %s HTTP/1.1\r\n", "/x"), 17);
}

TEST_F(SndNetSocket, PrebufferAndRebuffer) {
    SND_SOCKET* s = Open(1000, 50, 30);
    EXPECT_EQ(snd_net_socket_prebuffer(s, 0), 1);
    EXPECT_EQ(snd_net_socket_prebuffer(s, 0), 0) << "already buffering";
    char buf[1000];
    Serve(std::string(400, 'a'));
    ASSERT_TRUE(WaitFor(s, 400));
    snd_sleep(30);
    EXPECT_EQ(snd_net_socket_read(s, buf, 10), 0) << "40 % is below the prebuffer percent";
    Serve(std::string(100, 'b'));
    ASSERT_TRUE(WaitFor(s, 500));
    snd_sleep(30);
    EXPECT_EQ(snd_net_socket_read(s, buf, 500), 500);
    // Drained: buffering again, now to the rebuffer percent.
    EXPECT_EQ(snd_net_socket_read(s, buf, 1), 0);
    EXPECT_TRUE(s->flags & SND_SOCKET_BUFFERING);
    Serve(std::string(290, 'c'));
    ASSERT_TRUE(WaitFor(s, 290));
    snd_sleep(30);
    EXPECT_EQ(snd_net_socket_read(s, buf, 1), 0) << "29 % is below the rebuffer percent";
    Serve(std::string(10, 'd'));
    ASSERT_TRUE(WaitFor(s, 300));
    snd_sleep(30);
    EXPECT_EQ(snd_net_socket_read(s, buf, 300), 300);
    // With keep-waiting set, a dry read does not start buffering.
    s->flags |= SND_SOCKET_KEEPWAITING;
    EXPECT_EQ(snd_net_socket_read(s, buf, 1), 0);
    EXPECT_FALSE(s->flags & SND_SOCKET_BUFFERING);
}

TEST_F(SndNetSocket, LineReadsEndOnPeerCloseTimeOutAndAbort) {
    SND_SOCKET* s = Open(4096, 1, 1);
    s->flags |= SND_SOCKET_KEEPWAITING;
    char line[16];
    Serve("HTTP/1.0 200 OK\r\nicy-name:  a very long name\r\n");
    EXPECT_EQ(snd_net_socket_read_line(s, line, sizeof line), 15);
    EXPECT_STREQ(line, "HTTP/1.0 200 OK");
    EXPECT_EQ(snd_net_socket_read_line(s, line, sizeof line), 15) << "cut at the buffer's size";
    EXPECT_STREQ(line, "icy-name:  a ve");

    // A server that stalls mid-line: the read gives up after the time-out.
    snd_net_set_timeout(200);
    Serve("half");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(snd_net_socket_read_line(s, line, sizeof line), 4);
    EXPECT_STREQ(line, "half");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));

    // An abort stops a waiting line read and clears the abort request.
    snd_net_set_timeout(60000);
    int marker;
    snd_net_abort_request = &marker;
    std::thread aborter([s] {
        snd_sleep(50);
        s->flags |= SND_SOCKET_ABORT;
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(snd_net_socket_read_line(s, line, sizeof line), 0);
    aborter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(snd_net_abort_request.load(), nullptr);
    s->flags &= ~SND_SOCKET_ABORT;

    // The peer closes mid-line: what came is the line, and no wait follows.
    Serve("tail");
    close(peer_);
    peer_ = -1;
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(snd_net_socket_read_line(s, line, sizeof line), 4);
    EXPECT_STREQ(line, "tail");
    EXPECT_EQ(snd_net_socket_read_line(s, line, sizeof line), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_TRUE(s->flags & SND_SOCKET_PEERCLOSED);
    snd_net_socket_close(s);
}

TEST_F(SndNetSocket, ThirtyThreeSocketsAreOneTooMany) {
    ASSERT_EQ(snd_net_start(), 1);
    SND_SOCKET* all[SND_NET_MAXSOCKETS];
    for (auto& s : all) {
        s = snd_net_socket_create(-1);
        ASSERT_NE(s, nullptr);
    }
    EXPECT_EQ(snd_net_socket_create(-1), nullptr);
    // A closed socket's slot comes free again once the thread let it go.
    snd_net_socket_close(all[5]);
    SND_SOCKET* again = nullptr;
    for (int k = 0; k < 200 && !again; k++) {
        snd_sleep(5);
        again = snd_net_socket_create(-1);
    }
    EXPECT_NE(again, nullptr);
    // The rest are freed by the stop, after the thread has been joined.
}

TEST(SndNetConnect, LoopbackConnectsAndRefusalsFail) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    listen(listener, 1);
    const int port = ntohs(a.sin_port);
    const int fd = snd_net_connect("127.0.0.1", port);
    EXPECT_GE(fd, 0);
    snd_net_endpoint_close(fd);
    close(listener);
    EXPECT_EQ(snd_net_connect("127.0.0.1", port), -1);
    EXPECT_EQ(snd_net_connect("", 80), -1);
    EXPECT_EQ(snd_net_connect("127.0.0.1", 0), -1);
}

}  // namespace
