// HTTP client, update check and online scores.
#ifndef ZIBRO_FRONTEND_HTTPCLIENT_H
#define ZIBRO_FRONTEND_HTTPCLIENT_H

// Starts the network library; prints "SDLNet_Init: %s" on failure.
void InitNetwork();
// The version number the web host answers after "newversion", 0 when none.
int CheckGameVersion(const char* game, const char* version);
// Thread body: sends the current players' results.
int SubmitOnlineScores(void* unused);

// Thread body: runs the prepared gallery upload and clears GalleryUploadBusy.
int RunGalleryUpload(void* unused);

#endif
