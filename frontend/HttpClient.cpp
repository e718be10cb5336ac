#include "frontend/HttpClient.h"

#include "frontend/MenuLogic.h"

// Placeholder: the HTTP client over SDL_net with the update check and the
// score sender replaces these. Until then there is no web host: no update is
// ever found and nothing is sent.
void InitNetwork() {}
int CheckGameVersion(const char*, const char*) { return 0; }
int SubmitOnlineScores(void*) { return 0; }

// Placeholder: the upload through curl replaces this; until then the upload
// ends at once.
int RunGalleryUpload(void*) {
    GalleryUploadBusy = 0;
    return 0;
}
