#include "frontend/HttpClient.h"

// Placeholder: the HTTP client over SDL_net with the update check and the
// score sender replaces these. Until then there is no web host: no update is
// ever found and nothing is sent.
void InitNetwork() {}
int CheckGameVersion(const char*, const char*) { return 0; }
int SubmitOnlineScores(void*) { return 0; }
