#include "frontend/HttpClient.h"

#include <SDL/SDL.h>
#include <SDL/SDL_net.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/MenuLogic.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/Scores.h"
#include "platform/Command.h"

namespace {

constexpr int kWaitMs = 5000;     // longest a caller waits for its request
constexpr int kSilenceMs = 5000;  // a server quiet this long ends the reply
constexpr int kHostSize = 256;
constexpr int kShutdownWaitMs = 500;  // the most the game's quit waits for a request in flight

// Shared between the caller and the worker; everything below is under gLock.
// A worker may outlive the network's shutdown (its own time-outs end it):
// the condition it signals is never destroyed, so the program's exit does
// not tear it down under that worker.
std::mutex gLock;
std::condition_variable& gChanged = *new std::condition_variable;
char HttpPath[kHttpPathSize];
char HttpReply[kHttpReplySize];
char gHost[kHostSize];
int gPort = 80;
bool gRunning = false;   // a worker is in flight
bool gShutdown = false;  // the network is shut down: no request starts or waits
int HttpDone = 0;        // the last request finished with a reply
SDL_Thread* HttpThread = nullptr;

std::atomic<int> gUploadEnds{0};
// Score senders started and not yet ended.
std::atomic<int> gScoreSenders{0};

// The web host from the environment: 0 when none is set.
int ReadWebHost(char* host, size_t size, int* port) {
    const char* env = std::getenv("ZIBRO_WEB_HOST");
    if (!env || !*env) return 0;
    std::snprintf(host, size, "%s", env);
    *port = 80;
    char* colon = std::strrchr(host, ':');
    if (colon) {
        *colon = 0;
        const int p = std::atoi(colon + 1);
        if (p > 0 && p < 65536) *port = p;
    }
    return host[0] != 0;
}

void FinishRequest(bool ok, const std::string& reply) {
    std::lock_guard<std::mutex> hold(gLock);
    if (ok) {
        std::snprintf(HttpReply, sizeof HttpReply, "%s", reply.c_str());
        HttpDone = 1;
    }
    gRunning = false;
    gChanged.notify_all();
}

int HttpGetThread(void*) {
    char path[kHttpPathSize];
    char host[kHostSize];
    int port;
    {
        std::lock_guard<std::mutex> hold(gLock);
        std::memcpy(path, HttpPath, sizeof path);
        std::memcpy(host, gHost, sizeof host);
        port = gPort;
    }
    IPaddress ip;
    if (SDLNet_ResolveHost(&ip, host, static_cast<Uint16>(port)) < 0) {
        std::printf("SDLNet_ResolveHost: %s\n", SDLNet_GetError());
        FinishRequest(false, "");
        return 0;
    }
    TCPsocket sock = SDLNet_TCP_Open(&ip);
    if (!sock) {
        std::printf("SDLNet_TCP_Open: %s\n", SDLNet_GetError());
        FinishRequest(false, "");
        return 0;
    }
    // HTTP/1.0 with an absolute URI; the Host line lets a shared server pick
    // the right site.
    char request[kHttpPathSize + 3 * kHostSize];
    std::snprintf(request, sizeof request, "GET http://%s:%d/%s HTTP/1.0\r\nHost: %s\r\nUser-Agent:Zibro1.01\r\n\r\n",
                  host, port, path, host);
    const int length = static_cast<int>(std::strlen(request));
    if (SDLNet_TCP_Send(sock, request, length) < length) std::printf("SDLNet_TCP_Send: %s\n", SDLNet_GetError());

    std::string reply;
    bool ok = true;
    SDLNet_SocketSet set = SDLNet_AllocSocketSet(1);
    if (set) SDLNet_TCP_AddSocket(set, sock);
    for (;;) {
        // A server that neither answers nor closes must not hold the worker.
        if (set && SDLNet_CheckSockets(set, kSilenceMs) <= 0) {
            std::printf("SDLNet_TCP_Recv: no answer from %s\n", host);
            ok = false;
            break;
        }
        char chunk[512];
        const int got = SDLNet_TCP_Recv(sock, chunk, sizeof chunk);
        if (got <= 0) break;
        const size_t room = kHttpReplySize - 1 - reply.size();
        reply.append(chunk, std::min(room, static_cast<size_t>(got)));
        // Longer replies than the endpoints ever give are cut, not grown.
        if (reply.size() >= kHttpReplySize - 1) break;
    }
    if (set) SDLNet_FreeSocketSet(set);
    SDLNet_TCP_Close(sock);
    FinishRequest(ok, reply);
    return 0;
}

// Copies a line (without CR/LF) of up to size - 1 characters.
const char* NextLine(const char* p, char* line, size_t size) {
    size_t n = 0;
    while (*p && *p != '\n') {
        if (*p != '\r' && n + 1 < size) line[n++] = *p;
        p++;
    }
    line[n] = 0;
    return *p ? p + 1 : nullptr;
}

struct ScoreBatch {
    std::vector<std::string> paths;
};

}  // namespace

void InitNetwork() {
    {
        std::lock_guard<std::mutex> hold(gLock);
        gShutdown = false;
    }
    if (SDLNet_Init() < 0) std::printf("SDLNet_Init: %s\n", SDL_GetError());
}

void ShutdownNetwork() {
    {
        std::unique_lock<std::mutex> hold(gLock);
        gShutdown = true;
        gChanged.notify_all();  // callers waiting for a request give up now
        // A request about to finish is let finish; one that hangs on a silent
        // server is left to its own time-out rather than holding the quit.
        gChanged.wait_for(hold, std::chrono::milliseconds(kShutdownWaitMs), [] { return !gRunning; });
        if (HttpThread && !gRunning) {
            SDL_WaitThread(HttpThread, nullptr);
            HttpThread = nullptr;
        }
    }
    SDLNet_Quit();
}

int HttpRequest(const char* path) {
    char host[kHostSize];
    int port = 80;
    std::unique_lock<std::mutex> hold(gLock);
    HttpReply[0] = 0;
    HttpDone = 0;
    if (gShutdown || !ReadWebHost(host, sizeof host, &port)) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // One request in flight: a worker still busy with an earlier request is
    // waited for within the same 5 seconds.
    if (!gChanged.wait_until(hold, deadline, [] { return !gRunning || gShutdown; }) || gShutdown) return 0;
    if (HttpThread) {
        SDL_WaitThread(HttpThread, nullptr);  // finished: only its handle is left
        HttpThread = nullptr;
    }
    HttpReply[0] = 0;  // each request reads its own reply only
    HttpDone = 0;
    std::snprintf(HttpPath, sizeof HttpPath, "%s", path ? path : "");
    std::memcpy(gHost, host, sizeof gHost);
    gPort = port;
    gRunning = true;
    HttpThread = SDL_CreateThread(HttpGetThread, nullptr);
    if (!HttpThread) {
        gRunning = false;
        return 0;
    }
    gChanged.wait_until(hold, deadline, [] { return !gRunning || gShutdown; });
    return gRunning ? 0 : HttpDone;
}

void HttpReplyCopy(char* out, size_t size) {
    if (!out || size == 0) return;
    std::lock_guard<std::mutex> hold(gLock);
    std::snprintf(out, size, "%s", HttpReply);
}

int ParseNewVersion(const char* reply) {
    if (!reply) return 0;
    char line[256];
    for (const char* p = reply; p;) {
        p = NextLine(p, line, sizeof line);
        int version = 0;
        if (std::sscanf(line, "newversion %i", &version) == 1) return version;
    }
    return 0;
}

void PercentEncode(const char* text, char* out, size_t size) {
    if (!out || size == 0) return;
    size_t n = 0;
    out[0] = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text ? text : ""); *c; c++) {
        char piece[4];
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           *c == '-' || *c == '.' || *c == '_' || *c == '~';
        if (plain)
            piece[0] = static_cast<char>(*c), piece[1] = 0;
        else
            std::snprintf(piece, sizeof piece, "%%%02X", *c);
        const size_t len = std::strlen(piece);
        if (n + len >= size) break;  // never half an escape
        std::memcpy(out + n, piece, len + 1);
        n += len;
    }
}

int CheckGameVersion(const char* game, const char* version) {
    char g[64], v[64], path[kHttpPathSize];
    PercentEncode(game, g, sizeof g);
    PercentEncode(version, v, sizeof v);
    std::snprintf(path, sizeof path, "checkgameversion.php?game=%s&version=%s", g, v);
    if (HttpRequest(path) != 1) return 0;
    char reply[kHttpReplySize];
    HttpReplyCopy(reply, sizeof reply);
    return ParseNewVersion(reply);
}

void ScoreVerification(const int holes[19], int gameType, int theme, int32_t* verifa, int32_t* verifb) {
    static const uint32_t kWeight[19] = {0, 5, 1, 5, 1, 5, 6, 4, 5, 1, 4, 7, 6, 5, 2, 1, 8, 3, 1};
    uint32_t s = 0;
    for (int h = 1; h <= 18; h++) s += kWeight[h] * static_cast<uint32_t>(holes[h]);
    const uint32_t a = 24u * s;
    const uint32_t b = 24u * a * a + 33u * static_cast<uint32_t>(gameType) + 31u * static_cast<uint32_t>(theme);
    if (verifa) *verifa = static_cast<int32_t>(a);
    if (verifb) *verifb = static_cast<int32_t>(b);
}

void BuildScorePath(int p, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (p < 1 || p > kMaxPlayers) return;
    char name[3 * kPlayerNameSize + 1];
    char bounded[kPlayerNameSize];
    std::snprintf(bounded, sizeof bounded, "%s", Player_Name[p]);
    PercentEncode(bounded, name, sizeof name);
    int32_t a, b;
    ScoreVerification(ScoreTable[p], GameType, Current_theme, &a, &b);
    int n =
        std::snprintf(out, size, "zibroscores/addscore.php?name=%s&pic=%i&verifa=%i&verifb=%i&gamemode=%i&parcours=%i",
                      name, Player_Char[p], a, b, GameType, Current_theme);
    for (int h = 1; h <= 18 && n >= 0 && static_cast<size_t>(n) < size; h++)
        n += std::snprintf(out + n, size - n, "&h%i=%i", h, ScoreTable[p][h]);
}

int SubmitOnlineScores(void* data) {
    std::unique_ptr<ScoreBatch> batch(static_cast<ScoreBatch*>(data));
    if (!batch) {
        // Called without a prepared batch: take the results as they stand.
        batch.reset(new ScoreBatch);
        char path[kHttpPathSize];
        for (int p = 1; p <= kMaxPlayers; p++) {
            if (Player_Active[p] != 1) continue;
            BuildScorePath(p, path, sizeof path);
            batch->paths.emplace_back(path);
        }
    }
    for (const std::string& path : batch->paths) {
        {
            std::lock_guard<std::mutex> hold(gLock);
            if (gShutdown) break;  // the game is quitting: the rest is not sent
        }
        HttpRequest(path.c_str());
    }
    return 0;
}

namespace {

// SubmitOnlineScores as a counted sender.
int CountedScoreSender(void* batch) {
    SubmitOnlineScores(batch);
    gScoreSenders.fetch_sub(1);
    return 0;
}

}  // namespace

void StartOnlineScores() {
    if (OnlineScores == 0) return;
    char host[kHostSize];
    int port;
    if (!ReadWebHost(host, sizeof host, &port)) return;
    // The paths are made here, on the game's thread, so that the sender
    // never reads results that the game is changing.
    auto* batch = new ScoreBatch;
    char path[kHttpPathSize];
    for (int p = 1; p <= kMaxPlayers; p++) {
        if (Player_Active[p] != 1) continue;
        BuildScorePath(p, path, sizeof path);
        batch->paths.emplace_back(path);
    }
    gScoreSenders.fetch_add(1);
    if (!SDL_CreateThread(CountedScoreSender, batch)) {
        gScoreSenders.fetch_sub(1);
        delete batch;
    }
}

int ScoreSendersRunning() { return gScoreSenders.load(); }

int RunGalleryUpload(void*) {
    std::vector<std::string> args;
    for (int i = 0; i < kUploadArgs && GalleryUploadCommand[i][0]; i++) {
        args.emplace_back(GalleryUploadCommand[i], strnlen(GalleryUploadCommand[i], kUploadArgSize));
    }
    if (!args.empty()) {
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        if (RunCommand(argv.data()) == 127) std::printf("Gallery upload: could not run %s\n", argv[0]);
    }
    SDL_Delay(100);
    GalleryUploadBusy = 0;
    gUploadEnds.fetch_add(1);
    return 0;
}

int TakeGalleryUploadEnd() {
    int n = gUploadEnds.load();
    while (n > 0 && !gUploadEnds.compare_exchange_weak(n, n - 1)) {}
    return n > 0;
}
