// The internet-stream client against servers on 127.0.0.1: an ICY station
// with metadata blocks, redirect chains, the proxy request and hostile
// headers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "stream/snd_stream_net.h"
#include "support/LoopbackServer.h"
#include "system/system_thread.h"

namespace {

class SndNetClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(snd_net_start(), 1);
        rec_ = SNDRecord();
    }
    void TearDown() override {
        if (rec_->socket) snd_net_socket_close(rec_->socket);
        delete rec_;
        snd_tag_free_all(&tags_);
        SND_Stream_Net_SetProxy("");
        snd_net_set_timeout(5000);
        snd_net_stop();
    }
    static SND_NETRECORD* SNDRecord() { return new SND_NETRECORD{}; }
    SND_NETRECORD* rec_ = nullptr;
    SND_TAG* tags_ = nullptr;
};

std::string Audio(int n) {
    std::string a;
    for (int k = 0; k < n; k++) a += static_cast<char>((k * 7 + k / 251) & 0xFF);
    return a;
}

std::string MetaBlock(const std::string& text) {
    std::string body = text;
    body.resize((text.size() + 15) / 16 * 16, '\0');
    return std::string(1, static_cast<char>(body.size() / 16)) + body;
}

TEST_F(SndNetClient, IcyStationGivesTagsCleanAudioAndTitles) {
    const std::string audio = Audio(3 * 8192 + 100);
    LoopbackServer server([&](int fd, const std::string&) {
        std::string reply = "ICY 200 OK\r\nicy-name: Zibro FM\r\nicy-metaint:8192\r\n\r\n";
        reply += audio.substr(0, 8192) + MetaBlock("StreamTitle='The Putters - Hole in One';StreamUrl='';");
        reply += audio.substr(8192, 8192) + MetaBlock("");
        reply += audio.substr(16384, 8192) + MetaBlock("StreamTitle='no dash';");
        reply += audio.substr(24576);
        LoopbackServer::Send(fd, reply);
    });
    std::vector<std::string> reported;
    rec_->meta_callback = [](char* name, char* value, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(name) + "=" + value);
        return 1;
    };
    rec_->meta_userdata = &reported;
    ASSERT_EQ(snd_net_request(rec_, ("http://" + server.hostPort() + "/radio").c_str(), &tags_), 1);
    EXPECT_EQ(rec_->flags, SND_NET_ICY | SND_NET_MPEG);
    void* value = nullptr;
    int length = 0;
    ASSERT_EQ(snd_tag_find(tags_, "icy-name", 3, &value, &length), 1);
    EXPECT_STREQ(static_cast<const char*>(value), "Zibro FM");
    EXPECT_STREQ(SND_Stream_Net_GetLastServerStatus(), "ICY 200 OK");

    std::string got;
    char buf[3000];
    for (int k = 0; k < 2000 && got.size() < audio.size(); k++) {
        const int n = snd_net_read_audio(rec_, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        else
            snd_sleep(2);
    }
    EXPECT_TRUE(got == audio) << got.size();
    EXPECT_EQ(reported, (std::vector<std::string>{"ARTIST=The Putters", "TITLE=Hole in One", "StreamUrl="}));
}

TEST_F(SndNetClient, SixteenRedirectsAreFollowedTheSeventeenthIsNot) {
    for (int hops : {16, 17}) {
        int served = 0;
        LoopbackServer* self = nullptr;
        LoopbackServer server([&](int fd, const std::string&) {
            if (served++ < hops)
                LoopbackServer::Send(fd, "HTTP/1.1 302 Found\r\nServer: x\r\nLocation: http://" + self->hostPort() +
                                             "/hop" + std::to_string(served) + "\r\n\r\n");
            else
                LoopbackServer::Send(fd, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcd");
        });
        self = &server;
        SND_NETRECORD* rec = SNDRecord();
        const int ok = snd_net_request(rec, ("http://" + server.hostPort() + "/start").c_str(), &tags_);
        EXPECT_EQ(ok, hops == 16 ? 1 : 0) << hops;
        if (ok) {
            EXPECT_STREQ(rec->path, "/hop16");
            EXPECT_EQ(rec->content_length, 4);
            EXPECT_EQ(rec->flags, SND_NET_HTTP | SND_NET_MPEG);
        }
        if (rec->socket) snd_net_socket_close(rec->socket);
        delete rec;
    }
}

TEST_F(SndNetClient, ProxyGetsTheWholeUrlAndItsCredentials) {
    LoopbackServer proxy([](int fd, const std::string&) {
        LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/ogg\r\n\r\n");
    });
    ASSERT_EQ(SND_Stream_Net_SetProxy(("joe:pw@" + proxy.hostPort()).c_str()), 1);
    ASSERT_EQ(snd_net_request(rec_, "http://ann:x@radio.invalid:8000/live", &tags_), 1);
    EXPECT_EQ(rec_->flags & 0xFFFF0000u, SND_NET_OGG);
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0],
              "GET http://ann:x@radio.invalid:8000/live HTTP/1.1\r\nHost: radio.invalid\r\n"
              "User-Agent: SoundLib/3.75\r\nIcy-MetaData:1\r\nProxy-Authorization: Basic am9lOnB3\r\n"
              "Authorization: Basic YW5uOng=\r\nConnection: close\r\n\r\n");
}

TEST_F(SndNetClient, HostileRepliesAreRefusedWithoutAHang) {
    snd_net_set_timeout(300);
    const std::vector<std::string> replies = {
        "garbage\r\n\r\n",
        "HTTP/2 200 OK\r\n\r\n",
        "HTTP/1.1 404 Not Found\r\n\r\n",
        "HTTP/1.1 302 Found\r\nNo-Location: x\r\n\r\n",
        "HTTP/1.1 200 OK\r\n" + std::string(200000, 'x'),  // an endless line
        "HTTP/1.1 200 OK\r\n" +
            [] {
                std::string s;
                for (int k = 0; k < 400; k++) s += "X-Filler: 1\r\n";  // endless header lines
                return s;
            }(),
        "HTTP/1.1 200 OK\r\nicy-name: half",  // stalls mid-header
    };
    for (const std::string& reply : replies) {
        LoopbackServer server([&](int fd, const std::string&) {
            LoopbackServer::Send(fd, reply);
            for (int k = 0; k < 100 && !server.stopping(); k++) usleep(10000);  // keep the line open a while
        });
        SND_NETRECORD* rec = SNDRecord();
        const auto start = std::chrono::steady_clock::now();
        const int ok = snd_net_request(rec, ("http://" + server.hostPort() + "/").c_str(), &tags_);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << reply.substr(0, 30);
        if (reply.rfind("HTTP/1.1 200 OK\r\nicy", 0) != 0) {
            EXPECT_EQ(ok, 0) << reply.substr(0, 30);
        }
        if (rec->socket) snd_net_socket_close(rec->socket);
        delete rec;
    }
}

TEST(SndNetHeaders, ContentTypeAndPathDecideTheDecoder) {
    struct Case {
        const char* header;
        unsigned int flags;
    } cases[] = {
        {"Content-Type: application/ogg", SND_NET_OGG},
        {"Content-Type:\tapplication/x-ogg", SND_NET_OGG},
        {"Content-Type: audio/mpeg", 0},
        {"content-type: application/ogg", 0},  // names are matched as written
        {"ice-name: Radio", SND_NET_ICECAST},
        {"ice-name:Radio", 0},
    };
    for (const Case& c : cases) {
        SND_NETRECORD rec{};
        SND_TAG* tags = nullptr;
        snd_net_header_line(&rec, c.header, &tags);
        EXPECT_EQ(rec.flags, c.flags) << c.header;
        snd_tag_free_all(&tags);
    }
}

}  // namespace
