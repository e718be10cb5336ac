// The game's HTTP client against servers of its own on 127.0.0.1: request
// bytes, reply parsing, recovery after a failure, the score check values and
// name encoding, and the gallery upload's argument vector.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/HttpClient.h"
#include "frontend/MenuLogic.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace {

// Gives each test a started network and puts the host variable back afterwards, so that tests may
// point the client at any server or at none.
class HttpClient : public ::testing::Test {
protected:
    // The network is started for every test because one of them shuts it down. The host is copied
    // into a string, since later setenv calls may invalidate the pointer from getenv.
    void SetUp() override {
        InitNetwork();
        const char* host = std::getenv("ZIBRO_WEB_HOST");
        saved_ = host ? host : "";
        hadHost_ = host != nullptr;
    }
    void TearDown() override {
        // An unset variable and an empty one are different states, so hadHost_ decides between
        // restoring the text and removing the variable.
        if (hadHost_)
            setenv("ZIBRO_WEB_HOST", saved_.c_str(), 1);
        else
            unsetenv("ZIBRO_WEB_HOST");
    }
    static void UseHost(const std::string& host) { setenv("ZIBRO_WEB_HOST", host.c_str(), 1); }

    std::string saved_;
    bool hadHost_ = false;
};

// Builds a handler that gives the same answer to every request. The lambda owns a copy of body, so
// a temporary string may be passed in.
LoopbackServer::Handler Reply(const std::string& body) {
    return [body](int fd, const std::string&) {
        LoopbackServer::Send(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body);
    };
}

TEST_F(HttpClient, UpdateCheckSendsItsRequestAndReadsTheVersion) {
    // Two version lines are offered, and the first one has to win: 123, not 7.
    LoopbackServer server(Reply("hello\nnewversion 123\nnewversion 7\n"));
    UseHost(server.hostPort());
    EXPECT_EQ(CheckGameVersion("zibro", "110"), 123);
    const auto got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    const std::string h = server.hostPort();
    const std::string host = "127.0.0.1";
    // The request line carries the address with its port, while the Host header is expected to
    // carry the address alone. The whole request is compared, so a changed space or line end fails
    // here.
    EXPECT_EQ(got[0], "GET http://" + h + "/checkgameversion.php?game=zibro&version=110 HTTP/1.0\r\nHost: " + host +
                          "\r\nUser-Agent:Zibro1.01\r\n\r\n");
}

TEST_F(HttpClient, ReplyParsing) {
    struct Case {
        const char* reply;
        int version;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\nnewversion 123", 123},
        {"HTTP/1.0 200 OK\r\n\r\nnewversion 124\r\n", 124},
        {"HTTP/1.0 200 OK\r\n\r\nup to date\n", 0},
        {"", 0},
        {"newversion\nnewversion 9\n", 9},
        {"xnewversion 5\n", 0},
    };
    // The word must begin a line and be followed by a number. A bare "newversion" line is passed
    // over and the search goes on to the 9 below it, while "xnewversion 5" does not count; without
    // a match the result is 0.
    for (const Case& c : cases) EXPECT_EQ(ParseNewVersion(c.reply), c.version) << c.reply;
}

TEST_F(HttpClient, NoHostSendsNothingAndDoesNotWait) {
    unsetenv("ZIBRO_WEB_HOST");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CheckGameVersion("zibro", "110"), 0);
    EXPECT_EQ(HttpRequest("x"), 0);
    // An empty host must behave like an unset one.
    UseHost("");
    EXPECT_EQ(CheckGameVersion("zibro", "110"), 0);
    // A request that went out would wait up to the client's 5 s for its
    // answer; the bound sits below that, far above the work itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(HttpClient, AFailedRequestDoesNotStopTheNextOne) {
    // The failed connection must come back as 0, the same result as "no new version", and leave
    // the client usable for the next server.
    UseHost("127.0.0.1:" + std::to_string(LoopbackServer::RefusedPort()));
    EXPECT_EQ(CheckGameVersion("zibro", "110"), 0);

    // The reply of each request stands alone: an earlier, longer reply leaves
    // nothing behind.
    LoopbackServer server(Reply("newversion 200\n"));
    UseHost(server.hostPort());
    EXPECT_EQ(CheckGameVersion("zibro", "110"), 200);
    {
        // The first server is still running here, so a client that held on to the earlier host
        // would get 200 again instead of 0.
        LoopbackServer other(Reply("nothing new\n"));
        UseHost(other.hostPort());
        EXPECT_EQ(CheckGameVersion("zibro", "110"), 0);
        // The stored reply is checked as well as the result, since remains of the longer text
        // could be parsed by a later call.
        char reply[kHttpReplySize];
        HttpReplyCopy(reply, sizeof reply);
        EXPECT_EQ(std::string(reply).find("newversion"), std::string::npos);
    }
}

TEST_F(HttpClient, ALongReplyIsCutNotOverrun) {
    // The body is three times the size of the client's reply buffer, with a version line at the
    // far end that cannot fit.
    LoopbackServer server(Reply(std::string(3 * kHttpReplySize, 'x') + "\nnewversion 3\n"));
    UseHost(server.hostPort());
    EXPECT_EQ(HttpRequest("big"), 1);
    // The copy has twice the room of the client's own buffer, so the length measured below is the
    // client's limit and not this array's.
    char reply[2 * kHttpReplySize];
    HttpReplyCopy(reply, sizeof reply);
    // The reply fills the buffer except for one byte, which holds the terminator.
    EXPECT_EQ(std::strlen(reply), static_cast<size_t>(kHttpReplySize - 1));
}

TEST_F(HttpClient, ShutdownEndsAWaitingRequestAndTheNextStartSendsAgain) {
    {
        // A server that takes the request and never answers.
        LoopbackServer* self = nullptr;
        // The handler needs the server's address before the server is constructed, so it captures
        // the pointer by reference. The pointer is set before any client learns the host.
        LoopbackServer holding([&](int fd, const std::string&) {
            // Holds the connection for up to 1000 rounds of 10 ms, but leaves early when the
            // server is stopping or the client has closed its end.
            for (int k = 0; k < 1000 && !self->stopping(); k++) {
                pollfd p{fd, POLLIN, 0};
                char c;
                if (poll(&p, 1, 10) > 0 && recv(fd, &c, 1, 0) <= 0) break;
            }
        });
        self = &holding;
        UseHost(holding.hostPort());
        std::atomic<int> result{-1};
        // HttpRequest blocks until it has an answer, so it runs on a second thread while this one
        // shuts the network down.
        std::thread caller([&] { result = HttpRequest("wait"); });
        // Waits up to 2 s for the request to reach the server. Shutting down earlier would test a
        // request that was never sent, not one that is waiting.
        for (int k = 0; k < 200 && holding.requests().empty(); k++) SDL_Delay(10);
        ASSERT_EQ(holding.requests().size(), 1u);
        const auto start = std::chrono::steady_clock::now();
        ShutdownNetwork();
        caller.join();
        // The caller would give up by itself after the client's 5 s wait: the
        // shut-down must end it well before that (the server holds 10 s).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        EXPECT_EQ(result.load(), 0);
        // Shut down, nothing is sent and nothing waits.
        EXPECT_EQ(HttpRequest("after"), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        // The host still names this server, so an unchanged count shows that the request made
        // after the shut-down never went out.
        EXPECT_EQ(holding.requests().size(), 1u);
    }
    // Shutting down is not final: a new start must let requests through again.
    InitNetwork();
    LoopbackServer working(Reply("newversion 5\n"));
    UseHost(working.hostPort());
    EXPECT_EQ(CheckGameVersion("zibro", "110"), 5);
}

TEST(ScoreCheck, VerificationValuesWrapIn32Bits) {
    struct Case {
        int strokes;  // every hole; 0 means holes 1 to 18 take 1 to 18 strokes
        int gameType, theme;
        int32_t verifa, verifb;
    } cases[] = {
        {30, 1, 1, 50400, 834297920},      // nothing played: S = 2100
        {1, 2, 3, 1680, 67737759},         // S = 70, the weights' sum
        {100, 4, 5, 168000, -1228832481},  // the square wraps into the sign
        {0, 3, 2, 15792, 1690327201},
    };
    // In each row verifa is 24 times the weighted sum S: 70 gives 1680 and 7000 gives 168000.
    // Equal strokes cannot show which weight belongs to which hole, so the last row gives every
    // hole a different count; there S is 658 and verifa 15792.
    for (const Case& c : cases) {
        // Holes are numbered from 1, so slot 0 stays unused and the array has 19 entries.
        int holes[19] = {};
        for (int h = 1; h <= 18; h++) holes[h] = c.strokes ? c.strokes : h;
        int32_t a = 0, b = 0;
        ScoreVerification(holes, c.gameType, c.theme, &a, &b);
        EXPECT_EQ(a, c.verifa) << c.strokes;
        EXPECT_EQ(b, c.verifb) << c.strokes;
    }
}

TEST_F(HttpClient, ScoresOfEachActivePlayerArriveWithTheirNamesEncoded) {
    LoopbackServer server(Reply("ok\n"));
    UseHost(server.hostPort());
    GameType = 2;
    Current_theme = 3;
    for (int p = 1; p <= kMaxPlayers; p++) {
        Player_Active[p] = 0;
        for (int h = 1; h <= 18; h++) ScoreTable[p][h] = 30;
    }
    // Players 1 and 3 play with a gap between them, so the test also shows that an inactive player
    // in the middle is skipped without ending the loop.
    Player_Active[1] = Player_Active[3] = 1;
    // The name holds a line break followed by header-like text; it must arrive as %0D%0A inside
    // the request line.
    std::snprintf(Player_Name[1], kPlayerNameSize, "zoe & max\r\nX: 1 \"q\"");
    // The doubled percent sign is snprintf's escape for a single one, which is expected on the
    // wire as %25.
    std::snprintf(Player_Name[3], kPlayerNameSize, "ann's/?=#%%");
    Player_Char[1] = 4;
    Player_Char[3] = 7;
    // One differing score at the last hole shows that hole 18 is sent, and under its own number.
    ScoreTable[3][18] = 2;
    // Called directly rather than through StartOnlineScores, so both requests are finished when
    // the server's list is read.
    SubmitOnlineScores(nullptr);

    const auto got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    int32_t a, b;
    // The check values come from the same function the client has; their correctness is covered by
    // the ScoreCheck test, and here only their place in the request matters.
    ScoreVerification(ScoreTable[1], 2, 3, &a, &b);
    std::string path =
        "zibroscores/addscore.php?name=zoe%20%26%20max%0D%0AX%3A%201%20%22q%22&pic=4&verifa=" + std::to_string(a) +
        "&verifb=" + std::to_string(b) + "&gamemode=2&parcours=3";
    for (int h = 1; h <= 18; h++) path += "&h" + std::to_string(h) + "=30";
    EXPECT_EQ(got[0].substr(0, got[0].find(" HTTP/1.0\r\n")), "GET http://" + server.hostPort() + "/" + path);
    EXPECT_NE(got[1].find("name=ann%27s%2F%3F%3D%23%25&pic=7&"), std::string::npos) << got[1];
    EXPECT_NE(got[1].find("&h17=30&h18=2 HTTP/1.0\r\n"), std::string::npos) << got[1];
    // One request line per request: nothing in a name starts a header.
    for (const std::string& r : got) EXPECT_EQ(r.find("\r\nX:"), std::string::npos);
}

TEST_F(HttpClient, OnlineScoresOffOrNoHostStartsNothing) {
    LoopbackServer server(Reply("ok\n"));
    UseHost(server.hostPort());
    // With an active player there is something to send, so only the switch, and then the missing
    // host, can hold it back.
    Player_Active[1] = 1;
    OnlineScores = 0;
    StartOnlineScores();
    unsetenv("ZIBRO_WEB_HOST");
    OnlineScores = 1;
    StartOnlineScores();
    // A request sent from a background thread would need a moment to arrive, so the empty list
    // means something only after a wait.
    SDL_Delay(200);
    EXPECT_TRUE(server.requests().empty());
}

// A curl on PATH that writes each argument, ended by a NUL, to a file.
class FakeCurl {
public:
    FakeCurl() {
        record_ = dir_ / "args";
        const std::string script = dir_ / "curl";
        // The quoted "$@" keeps each argument whole, and the NUL ends it unambiguously even if it
        // holds spaces or line breaks. The program name is not part of "$@".
        dir_.Write("curl", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + record_ + "'\n");
        chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        saved_ = path ? path : "";
        // The folder goes in front of the old PATH, so this script is found before an installed
        // curl.
        setenv("PATH", (dir_.path() + ":" + saved_).c_str(), 1);
    }
    ~FakeCurl() { setenv("PATH", saved_.c_str(), 1); }
    // Returns an empty list when the script never ran, because the file then does not exist and
    // the first read fails.
    std::vector<std::string> args() const {
        std::ifstream in(record_, std::ios::binary);
        std::vector<std::string> out;
        std::string a;
        while (std::getline(in, a, '\0')) out.push_back(a);
        return out;
    }

private:
    TempDir dir_{"zibro-curl"};
    std::string record_;
    std::string saved_;
};

TEST_F(HttpClient, UploadRunsCurlWithTheArgumentVector) {
    FakeCurl curl;
    GallerySelected = 2;
    std::snprintf(GalleryPaths[2], kGalleryPathSize, "/tmp/my pics/gallery2.jpg");
    std::snprintf(GalleryCaption1[2], kGalleryCaptionSize, "zoe & max");
    // Quotes, a command substitution and backquotes would change the command if a shell ever saw
    // it; they must arrive as plain encoded text.
    std::snprintf(GalleryCaption2[2], kGalleryCaptionSize, "it's \"$(reboot)\"; `id`");
    std::snprintf(GalleryCaption3[2], kGalleryCaptionSize, "hole 3");
    // The count is one more than the six arguments expected below, which do not include the
    // program name.
    ASSERT_EQ(BuildGalleryUploadArgs("127.0.0.1:8080"), 7);
    // Clears end reports left by earlier uploads, so that the 1 taken below belongs to this one.
    while (TakeGalleryUploadEnd()) {}
    GalleryUploadBusy = 1;
    RunGalleryUpload(nullptr);
    EXPECT_EQ(GalleryUploadBusy, 0);
    EXPECT_EQ(TakeGalleryUploadEnd(), 1);
    // An end is reported once; the second call finds nothing.
    EXPECT_EQ(TakeGalleryUploadEnd(), 0);

    // The file path keeps its space, as each argument is passed whole. In the captions, spaces and
    // "&" turn into underscores, other special characters are percent-encoded, and a colon
    // separates the three texts: "zoe & max" becomes "zoe___max".
    const std::vector<std::string> want = {"-A",
                                           "zibrogolf",
                                           "-F",
                                           "upload=@/tmp/my pics/gallery2.jpg",
                                           "-4",
                                           "http://127.0.0.1:8080/zibrogolfgallery/"
                                           "index.php?dat=zoe___max:it%27s_%22%24%28reboot%29%22%3B_%60id%60:hole_3"};
    EXPECT_EQ(curl.args(), want);
}

TEST_F(HttpClient, UploadWithoutCurlStillEnds) {
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    TempDir empty("zibro-nocurl");
    // PATH holds nothing but an empty folder, so no curl can be found, even on a machine that has
    // one.
    setenv("PATH", empty.path().c_str(), 1);
    GallerySelected = 2;
    ASSERT_EQ(BuildGalleryUploadArgs("127.0.0.1:8080"), 7);
    GalleryUploadBusy = 1;
    RunGalleryUpload(nullptr);
    setenv("PATH", saved.c_str(), 1);
    // A program that cannot be started must still clear the busy flag and report an end, or
    // whoever waits for the upload would wait forever.
    EXPECT_EQ(GalleryUploadBusy, 0);
    EXPECT_EQ(TakeGalleryUploadEnd(), 1);
}

}  // namespace
