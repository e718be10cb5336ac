// Internet streams played through the library: an ICY station serving MP3
// with in-band titles and an HTTP server serving Ogg Vorbis, both heard
// exactly as the served file decodes from disk; a server that goes quiet,
// an open aborted while it connects, and the status calls.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MpegFixtures.h"
#include "SndTestSupport.h"
#include "snd.h"
#include "stream/snd_stream_net.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace {

using sndtest::Capture;
using sndtest::CaptureCallback;

// What the callbacks heard, "NAME=value", in order.
struct Heard {
    std::mutex lock;
    std::vector<std::string> lines;
    std::set<std::string> Distinct() {
        std::lock_guard<std::mutex> hold(lock);
        return std::set<std::string>(lines.begin(), lines.end());
    }
};

int MetadataCallback(char* name, char* value, void* user) {
    Heard* h = static_cast<Heard*>(user);
    std::lock_guard<std::mutex> hold(h->lock);
    h->lines.push_back(std::string(name) + "=" + value);
    return 1;
}

std::string MetaBlock(const std::string& text) {
    std::string body = text;
    body.resize((text.size() + 15) / 16 * 16, '\0');
    return std::string(1, static_cast<char>(body.size() / 16)) + body;
}

// The served audio with a metadata block after every `interval` bytes.
std::string WithMetadata(const std::string& audio, int interval, const std::string& block) {
    std::string out;
    for (size_t at = 0; at < audio.size(); at += static_cast<size_t>(interval)) {
        out += audio.substr(at, static_cast<size_t>(interval));
        if (at + static_cast<size_t>(interval) <= audio.size()) out += MetaBlock(block);
    }
    return out;
}

// Keeps a connection open until the server stops or the client goes; true
// when the client closed it.
bool HoldUntilClientCloses(int fd, const LoopbackServer& server) {
    for (int k = 0; k < 1000 && !server.stopping(); k++) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            char c;
            if (recv(fd, &c, 1, 0) <= 0) return true;
        }
    }
    return false;
}

class NetStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_MANUAL));
        ASSERT_TRUE(SND_Init(44100, 16, 0)) << SND_GetError();
        unit_ = SND_DSP_Create(CaptureCallback, 990, &capture_);
        SND_DSP_SetActive(unit_, 1);
        // Room for a whole test file: what the server sent is all in the
        // ring before play starts, so the output does not depend on timing.
        SND_Stream_Net_SetBufferProperties(256000, 95, 95);
    }
    void TearDown() override {
        if (unit_) SND_DSP_Free(unit_);
        SND_Stream_Net_SetBufferProperties(64000, 95, 95);
        SND_Stream_Net_SetDataCallback(nullptr, nullptr);
        SND_Stream_Net_SetTimeout(5000);
        SND_Close();
        SND_SetOutput(SND_OUTPUT_NOSOUND);
    }
    std::string Mp3(double seconds) {
        const std::string wav = dir_ / "signal.wav";
        const std::string out = dir_ / "signal.mp3";
        mpegtest::WriteWav(wav, mpegtest::Signal(static_cast<int>(seconds * 44100), 2, 44100, 44100 / 4), 2, 44100);
        if (!mpegtest::Run({"lame", "--quiet", "-t", "-b", "128", "-m", "j", wav, out})) return std::string();
        const std::vector<unsigned char> bytes = mpegtest::ReadFile(out);
        return std::string(bytes.begin(), bytes.end());
    }
    static std::vector<int16_t> DecodedMp3(const std::string& file) {
        const mpegtest::Pcm p = mpegtest::Ours(std::vector<unsigned char>(file.begin(), file.end()), true);
        std::vector<int16_t> v;
        for (float f : p.samples) v.push_back(static_cast<int16_t>(f * 32767.0f + (f < 0 ? -0.5f : 0.5f)));
        return v;
    }
    // Plays until the stream ends or `frames` stereo frames were heard.
    void PlayOut(SND_STREAM* s, size_t frames) {
        Play(s);
        for (int i = 0; i < 3000 && capture_.values.size() / 2 < frames; i++) SND_Update();
    }
    // The heard output against the decoded file (unpanned stereo at full
    // volume: each value is v x 255 >> 8), from stereo frame `from` on.
    void ExpectHeard(const std::vector<int16_t>& want, size_t from) {
        const size_t frames = want.size() / 2;
        ASSERT_GE(capture_.values.size() / 2, frames);
        for (size_t f = 0; f < from; f++)
            ASSERT_EQ(capture_.values[f * 2] | capture_.values[f * 2 + 1], 0) << "frame " << f;
        for (size_t f = from; f < frames; f++)
            for (int c = 0; c < 2; c++)
                ASSERT_EQ(capture_.values[f * 2 + c], (static_cast<int32_t>(want[f * 2 + c]) * 255) >> 8)
                    << "frame " << f;
    }
    void Play(SND_STREAM* s) {
        SND_Stream_SetEndCallback(
            s,
            [](SND_STREAM*, void*, int, void* user) {
                static_cast<std::atomic<bool>*>(user)->store(true);
                return 1;
            },
            &ended_);
        ASSERT_GE(SND_Stream_Play(-1, s), 0);
    }
    std::string Url(const LoopbackServer& server, const char* path) { return "http://" + server.hostPort() + path; }

    TempDir dir_{"snd-net-stream"};
    Capture capture_;
    SND_DSPUNIT* unit_ = nullptr;
    std::atomic<bool> ended_{false};
};

TEST_F(NetStreamTest, IcyStationPlaysTheServedMp3WithoutItsMetadata) {
    const std::string mp3 = Mp3(2.5);
    ASSERT_GT(mp3.size(), 3u * 8192);
    // Joined mid-stream: junk first, with headers that no second frame
    // follows, and a metadata block inside it.
    std::string junk(10000, '\x11');
    for (size_t at = 100; at + 4 < junk.size(); at += 997) junk.replace(at, 4, "\xFF\xFB\x90\x00");
    const std::string served =
        WithMetadata(junk + mp3, 8192, "StreamTitle='The Putters - Hole in One';StreamUrl='http://zibro.example/now';");
    LoopbackServer server([&](int fd, const std::string&) {
        LoopbackServer::Send(fd,
                             "ICY 200 OK\r\nicy-name: Zibro FM\r\nicy-br: 128\r\nicy-metaint:8192\r\n\r\n" + served);
    });
    struct Frames {
        std::atomic<int> count{0}, synced{0};
    } frames;
    SND_Stream_Net_SetDataCallback(
        [](void* data, int length, void* user, int) {
            Frames* f = static_cast<Frames*>(user);
            const unsigned char* b = static_cast<const unsigned char*>(data);
            f->count++;
            if (length > 4 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0) f->synced++;
            return 1;
        },
        &frames);

    SND_STREAM* s = SND_Stream_Open(Url(server, "/radio").c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr) << SND_GetError();
    Heard heard;
    ASSERT_EQ(SND_Stream_Net_SetMetadataCallback(s, MetadataCallback, &heard), 1);
    void* value = nullptr;
    int length = 0;
    ASSERT_EQ(SND_Stream_FindTagField(s, 3, "icy-name", &value, &length), 1);
    EXPECT_STREQ(static_cast<const char*>(value), "Zibro FM");

    const std::vector<int16_t> want = DecodedMp3(mp3);
    PlayOut(s, want.size() / 2);
    // A station is joined mid-stream: its first three frames are heard as
    // silence, and from then on every sample is the file's.
    ExpectHeard(want, 3 * 1152);
    EXPECT_EQ(heard.Distinct(),
              (std::set<std::string>{"ARTIST=The Putters", "TITLE=Hole in One", "StreamUrl=http://zibro.example/now"}));
    EXPECT_GT(frames.count.load(), 50);
    EXPECT_EQ(frames.synced.load(), frames.count.load());

    int state = -1, percent = -1, bitrate = -1;
    unsigned int flags = 0;
    ASSERT_EQ(SND_Stream_Net_GetStatus(s, &state, &percent, &bitrate, &flags), 1);
    EXPECT_EQ(flags, SND_NET_ICY | SND_NET_MPEG);
    EXPECT_EQ(bitrate, 128);
    EXPECT_TRUE(state == 3 || state == 4) << state;
    EXPECT_EQ(SND_Stream_Close(s), 1);
}

TEST_F(NetStreamTest, ASizedHttpReplyIsHeardWholeAndEndsAtItsLength) {
    const std::string mp3 = Mp3(1.5);
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](int fd, const std::string&) {
        LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(mp3.size()) + "\r\n\r\n" + mp3);
        HoldUntilClientCloses(fd, *self);  // the length, not a closed line, ends it
    });
    self = &server;
    SND_STREAM* s = SND_Stream_Open(Url(server, "/song.mp3").c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr) << SND_GetError();
    EXPECT_EQ(SND_Stream_GetLength(s), static_cast<int>(mp3.size()));
    const std::vector<int16_t> want = DecodedMp3(mp3);
    // The length in ms is estimated from the first frame's size.
    EXPECT_NEAR(SND_Stream_GetLengthMs(s), static_cast<double>(want.size() / 2) * 1000 / 44100, 60);
    PlayOut(s, want.size() / 2);
    ExpectHeard(want, 0);  // a whole file: nothing is left out at its start
    for (int i = 0; i < 200 && !ended_; i++) SND_Update();
    EXPECT_TRUE(ended_.load());
    // Ended, the stream's lengths are what was heard and read.
    EXPECT_EQ(SND_Stream_GetLengthMs(s), static_cast<int>(want.size() / 2 * 1000 / 44100));
    EXPECT_EQ(SND_Stream_GetLength(s), static_cast<int>(mp3.size()));
    unsigned int flags = 0;
    ASSERT_EQ(SND_Stream_Net_GetStatus(s, nullptr, nullptr, nullptr, &flags), 1);
    EXPECT_EQ(flags, SND_NET_HTTP | SND_NET_MPEG);
    EXPECT_EQ(SND_Stream_Close(s), 1);
}

TEST_F(NetStreamTest, OggOverHttpPlaysTheServedFileAndTellsItsComments) {
    const sndtest::Bytes ogg = sndtest::EncodeOgg(mpegtest::Signal(44100 * 3, 2, 44100, 44100 / 8), 2, 44100,
                                                  {"ARTIST=The Putters", "TITLE=Back Nine", "NOEQUALS"}, 1.0f);
    ASSERT_GT(ogg.size(), 2u * 24576);
    const std::string path = dir_ / "served.ogg";
    sndtest::WriteBytes(path, ogg);
    const std::vector<int16_t> want = sndtest::DecodeOgg(path);
    ASSERT_FALSE(want.empty());
    LoopbackServer server([&](int fd, const std::string&) {
        LoopbackServer::Send(fd, "HTTP/1.0 200 OK\r\nServer: test\r\n\r\n" + std::string(ogg.begin(), ogg.end()));
    });
    // The data callback hears every byte as it is read, with the bytes left
    // before the comments are looked at again.
    struct Seen {
        std::atomic<size_t> bytes{0};
        std::atomic<int> max_left{0};
    } seen;
    SND_Stream_Net_SetDataCallback(
        [](void*, int length, void* user, int left) {
            Seen* s = static_cast<Seen*>(user);
            s->bytes += static_cast<size_t>(length);
            if (left > s->max_left) s->max_left = left;
            return 1;
        },
        &seen);
    // No content type: the path's ".ogg" (in any case) picks the decoder.
    SND_STREAM* s = SND_Stream_Open(Url(server, "/live/Station.OGG").c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr) << SND_GetError();
    Heard heard;
    ASSERT_EQ(SND_Stream_Net_SetMetadataCallback(s, MetadataCallback, &heard), 1);
    PlayOut(s, want.size() / 2);
    ExpectHeard(want, 0);
    EXPECT_EQ(heard.Distinct(), (std::set<std::string>{"ARTIST=The Putters", "TITLE=Back Nine"}));
    int bitrate = 0;
    unsigned int flags = 0;
    ASSERT_EQ(SND_Stream_Net_GetStatus(s, nullptr, nullptr, &bitrate, &flags), 1);
    EXPECT_EQ(flags & 0xFFFF0000u, SND_NET_OGG);
    EXPECT_GT(bitrate, 0);
    // The server closed: after the last sample the stream ends by itself.
    for (int i = 0; i < 200 && !ended_; i++) SND_Update();
    EXPECT_TRUE(ended_.load());
    EXPECT_EQ(seen.bytes.load(), ogg.size());
    EXPECT_GT(seen.max_left.load(), 0);
    EXPECT_LE(seen.max_left.load(), 24576);
    EXPECT_EQ(SND_Stream_Close(s), 1);
}

TEST_F(NetStreamTest, AServerThatGoesQuietGivesSilenceNotAHang) {
    SND_Stream_Net_SetBufferProperties(16000, 95, 95);
    const std::string mp3 = Mp3(2.5);
    const size_t sent = 24000;
    ASSERT_GT(mp3.size(), sent + 8000);
    LoopbackServer server([&](int fd, const std::string&) {
        LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + mp3.substr(0, sent));
        HoldUntilClientCloses(fd, server);
    });
    SND_STREAM* s = SND_Stream_Open(Url(server, "/quiet").c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr) << SND_GetError();
    Play(s);
    const auto start = std::chrono::steady_clock::now();
    // Far more than the bytes sent hold: the rest must be silence.
    for (int i = 0; i < 400; i++) SND_Update();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    const size_t heard = capture_.values.size();
    ASSERT_GT(heard, 44100u * 2 * 3);
    size_t nonzero = 0;
    for (size_t i = heard - 44100 * 2; i < heard; i++) nonzero += capture_.values[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_FALSE(ended_.load());  // still connected: waiting, not ended
    int state = 0;
    ASSERT_EQ(SND_Stream_Net_GetStatus(s, &state, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(state, 2);
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(SND_Stream_Close(s), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
}

TEST_F(NetStreamTest, AfterAPauseOfTheServerPlayGoesOnWhereItStopped) {
    // Small rings: the pause drains them while the stream plays.
    SND_Stream_Net_SetBufferProperties(16000, 50, 50);
    const std::string mp3 = Mp3(2.0);
    const sndtest::Bytes ogg_bytes =
        sndtest::EncodeOgg(mpegtest::Signal(44100 * 2, 2, 44100, 44100 / 8), 2, 44100, {}, 1.0f);
    const std::string ogg(ogg_bytes.begin(), ogg_bytes.end());
    const std::string ogg_path = dir_ / "paused.ogg";
    sndtest::WriteBytes(ogg_path, ogg_bytes);
    struct Case {
        const char* path;
        const std::string& body;
        std::vector<int16_t> want;
    } cases[] = {
        {"/paused", mp3, DecodedMp3(mp3)},
        {"/paused.ogg", ogg, sndtest::DecodeOgg(ogg_path)},
    };
    // Stereo frames that are not silent, in order.
    auto sounding = [](const int32_t* v, size_t frames, bool scale) {
        std::vector<int32_t> out;
        for (size_t f = 0; f < frames; f++) {
            const int32_t l = scale ? (v[2 * f] * 255) >> 8 : v[2 * f];
            const int32_t r = scale ? (v[2 * f + 1] * 255) >> 8 : v[2 * f + 1];
            if (l || r) {
                out.push_back(l);
                out.push_back(r);
            }
        }
        return out;
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.path);
        capture_.values.clear();
        ended_ = false;
        LoopbackServer server([&](int fd, const std::string&) {
            const size_t half = c.body.size() * 2 / 5;
            LoopbackServer::Send(fd, "HTTP/1.0 200 OK\r\n\r\n" + c.body.substr(0, half));
            usleep(400000);
            LoopbackServer::Send(fd, c.body.substr(half));
        });
        SND_STREAM* s = SND_Stream_Open(Url(server, c.path).c_str(), SND_NORMAL, 0, 0);
        ASSERT_NE(s, nullptr) << SND_GetError();
        Play(s);
        int buffering_seen = 0;
        const auto start = std::chrono::steady_clock::now();
        while (!ended_ && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            SND_Update();
            int state = 0;
            SND_Stream_Net_GetStatus(s, &state, nullptr, nullptr, nullptr);
            buffering_seen += state == 2;
            usleep(500);
        }
        EXPECT_TRUE(ended_.load());
        EXPECT_GT(buffering_seen, 0);
        // With the silence of the pause (and of a joined station's first
        // frames) left out, what was heard is the file, sample for sample.
        std::vector<int16_t> want = c.want;
        std::vector<int32_t> wide(want.begin(), want.end());
        if (c.body == mp3) std::fill(wide.begin(), wide.begin() + 3 * 1152 * 2, 0);
        const std::vector<int32_t> heard = sounding(capture_.values.data(), capture_.values.size() / 2, false);
        const std::vector<int32_t> expected = sounding(wide.data(), wide.size() / 2, true);
        EXPECT_EQ(heard.size(), expected.size());
        EXPECT_TRUE(heard == expected);
        EXPECT_EQ(SND_Stream_Close(s), 1);
    }
}

TEST_F(NetStreamTest, AnOpenAbortedWhileConnectingFreesItsSocket) {
    std::atomic<int> client_closed{0};
    LoopbackServer server([&](int fd, const std::string&) {
        // Never answers: the open waits on the reply header.
        if (HoldUntilClientCloses(fd, server)) client_closed = 1;
    });
    const unsigned int before = sndtest::PoolBytes();
    SND_STREAM* s = SND_Stream_Open(Url(server, "/slow").c_str(), SND_NONBLOCKING, 0, 0);
    ASSERT_NE(s, nullptr);
    int open_state = 0;
    for (int i = 0; i < 300 && (open_state = SND_Stream_GetOpenState(s)) != -4; i++) usleep(10000);
    ASSERT_EQ(open_state, -4);  // connecting
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SND_Stream_Close(s), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    for (int i = 0; i < 200 && !client_closed.load(); i++) usleep(10000);
    EXPECT_EQ(client_closed.load(), 1);  // the connection went with the socket
    unsigned int after = sndtest::PoolBytes();
    for (int i = 0; i < 100 && after > before; i++) {
        usleep(10000);
        after = sndtest::PoolBytes();
    }
    EXPECT_EQ(after, before);  // the socket, its rings, the record and the stream
}

TEST_F(NetStreamTest, StreamsThatOutliveTheLibrarysCloseEndSafely) {
    const std::string mp3 = Mp3(1.0);
    LoopbackServer station(
        [&](int fd, const std::string&) { LoopbackServer::Send(fd, "HTTP/1.0 200 OK\r\n\r\n" + mp3); });
    LoopbackServer* self = nullptr;
    LoopbackServer silent([&](int fd, const std::string&) { HoldUntilClientCloses(fd, *self); });
    self = &silent;
    SND_STREAM* playing = SND_Stream_Open(Url(station, "/a").c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(playing, nullptr) << SND_GetError();
    Play(playing);
    SND_Update();
    SND_STREAM* opening = SND_Stream_Open(Url(silent, "/b").c_str(), SND_NONBLOCKING, 0, 0);
    ASSERT_NE(opening, nullptr);
    for (int i = 0; i < 300 && SND_Stream_GetOpenState(opening) != -4; i++) usleep(10000);
    // The close gives up the pending open and lets go of both connections.
    const auto start = std::chrono::steady_clock::now();
    SND_DSP_Free(unit_);
    unit_ = nullptr;
    SND_Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_TRUE(SND_Init(44100, 16, 0));
    EXPECT_EQ(SND_Stream_GetOpenState(opening), -3);
    int state = 0;
    EXPECT_EQ(SND_Stream_Net_GetStatus(playing, &state, nullptr, nullptr, nullptr), 1);
    Play(playing);
    for (int i = 0; i < 50; i++) SND_Update();
    EXPECT_EQ(SND_Stream_Close(playing), 1);
    EXPECT_EQ(SND_Stream_Close(opening), 1);
}

TEST_F(NetStreamTest, StatusCallsRefuseStreamsThatAreNotFromTheNetwork) {
    SND_STREAM* user = SND_Stream_Create([](SND_STREAM*, void*, int, void*) { return 1; }, 4096,
                                         SND_16BITS | SND_MONO | SND_SIGNED, 44100, nullptr);
    ASSERT_NE(user, nullptr);
    for (SND_STREAM* s : {static_cast<SND_STREAM*>(nullptr), user}) {
        int state = 7;
        EXPECT_EQ(SND_Stream_Net_GetStatus(s, &state, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(SND_GetError(), SND_ERR_INVALID_PARAM);
        EXPECT_EQ(SND_Stream_Net_SetMetadataCallback(s, MetadataCallback, nullptr), 0);
        EXPECT_EQ(SND_GetError(), SND_ERR_INVALID_PARAM);
    }
    SND_Stream_Close(user);
    // A URL that no server answers fails the open with a format error.
    EXPECT_EQ(SND_Stream_Open(("http://127.0.0.1:" + std::to_string(LoopbackServer::RefusedPort()) + "/x").c_str(),
                              SND_NORMAL, 0, 0),
              nullptr);
    EXPECT_EQ(SND_GetError(), SND_ERR_FILE_FORMAT);
}

}  // namespace
