// HTTP client, update check, online scores and the gallery upload.
//
// Every request goes to the web host named by ZIBRO_WEB_HOST ("host" or
// "host:port", port 80 by default). Unset or empty, nothing is sent and no
// call waits.
#ifndef ZIBRO_FRONTEND_HTTPCLIENT_H
#define ZIBRO_FRONTEND_HTTPCLIENT_H

#include <cstddef>
#include <cstdint>

constexpr int kHttpPathSize = 2048;
constexpr int kHttpReplySize = 8192;  // the endpoints answer a few lines

// Starts the network library; prints "SDLNet_Init: %s" on failure.
void InitNetwork();
// Stops the network library: waiting callers return at once, no request
// starts until the next InitNetwork, and a request in flight is waited for
// half a second at most.
void ShutdownNetwork();

// Fetches path (no leading slash) on a worker thread and waits for it, at
// most 5 seconds. Returns 1 when the request finished (HttpReply then holds
// the whole reply of this request), 0 when it failed, timed out or no host
// is set. A failed request never keeps later ones from being sent.
int HttpRequest(const char* path);
// Copies the reply of the last finished request (at most kHttpReplySize - 1
// bytes, terminated).
void HttpReplyCopy(char* out, size_t size);

// The version number the web host answers after "newversion", 0 when none.
int CheckGameVersion(const char* game, const char* version);
// The first "newversion %i" line of a reply, 0 when there is none.
int ParseNewVersion(const char* reply);

// The two check values the score server verifies, from the strokes of holes
// 1 to 18 (holes[1..18]); computed in wrapping 32-bit arithmetic.
void ScoreVerification(const int holes[19], int gameType, int theme, int32_t* verifa, int32_t* verifb);
// The request path of player p's result; names and every text percent-encoded.
void BuildScorePath(int p, char* out, size_t size);
// Percent-encodes text into out (everything but letters, digits and "-._~").
void PercentEncode(const char* text, char* out, size_t size);
// Thread body: sends the result of every active player, one after the other.
int SubmitOnlineScores(void* unused);
// Starts SubmitOnlineScores on its own thread when online scores are on
// (the game's SendScoresOnline, game/Scores.h).
void StartOnlineScores();
// How many score senders are running (started and not yet ended): one that
// has ended sends nothing more.
int ScoreSendersRunning();

// Thread body: runs the prepared gallery upload (curl with the argument
// vector GalleryUploadCommand), clears GalleryUploadBusy and posts the end to
// the main thread.
int RunGalleryUpload(void* unused);
// Main thread: 1 once for every upload that ended since the last call.
int TakeGalleryUploadEnd();

#endif
