// Internet streams over HTTP and ICY.
#include "snd_state.h"
#include "snd_stream.h"

// Placeholder: the internet-stream client (proxy, buffer properties, status,
// metadata) replaces these; until then no URL stream opens.

static int net_fail(void) {
    snd_error_clear_on_owner();
    snd_error_set(SND_ERR_INVALID_PARAM);
    return 0;
}

void snd_net_client_shutdown(void) {}

// Placeholder: the internet-stream client connects, reads the reply header
// and opens the MPEG or Ogg Vorbis decoder over the socket here.
int snd_net_open(SND_STREAM*, const char*, SND_STREAM_FORMAT*) {
    snd_error_set(SND_ERR_FILE_FORMAT);
    return 0;
}

// Placeholder: aborts a connection that a non-blocking open has not finished.
int snd_net_abort(SND_STREAM*) {
    snd_error_set(SND_ERR_INVALID_PARAM);
    return 0;
}

int SND_Stream_Net_SetProxy(const char*) { return net_fail(); }
int SND_Stream_Net_SetBufferProperties(int, int, int) { return net_fail(); }
int SND_Stream_Net_GetBufferProperties(int*, int*, int*) { return net_fail(); }
int SND_Stream_Net_SetTimeout(int) { return net_fail(); }
int SND_Stream_Net_SetDataCallback(SND_DATACALLBACK, void*) { return net_fail(); }
const char* SND_Stream_Net_GetLastServerStatus(void) {
    snd_error_clear_on_owner();
    return nullptr;
}
int SND_Stream_Net_GetStatus(SND_STREAM*, int*, int*, int*, unsigned int*) { return net_fail(); }
int SND_Stream_Net_SetMetadataCallback(SND_STREAM*, SND_METADATACALLBACK, void*) { return net_fail(); }
