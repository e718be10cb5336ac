// The internet-stream client's record and its steps: the HTTP/ICY request
// and reply header (with redirects and a proxy), station headers as tags, and
// the in-band station metadata taken out of the audio.
#ifndef SND_STREAM_NET_H
#define SND_STREAM_NET_H

#include <atomic>
#include <cstdint>

#include "codec/snd_tag.h"
#include "snd.h"
#include "system/system_net.h"

constexpr unsigned int SND_NET_ICY = 0x1, SND_NET_ICECAST = 0x2, SND_NET_HTTP = 0x4;
constexpr unsigned int SND_NET_MPEG = 0x10000, SND_NET_OGG = 0x20000;
constexpr int SND_NET_METASIZE = 4081;
constexpr int SND_NET_MAXREDIRECTS = 16;
constexpr int SND_NET_COMMENT_INTERVAL = 24576;  // Ogg bytes between two reports of the comments
constexpr int SND_NET_MAXFRAME = 5000;           // one MPEG frame, header and body

struct MPEG_DECODER;
struct SND_STREAM_FORMAT;
struct OggVorbis_File;

struct SND_NETRECORD {
    SND_SOCKET* socket;
    SND_METADATACALLBACK meta_callback;
    void* meta_userdata;
    SND_DATACALLBACK data_callback;
    void* data_userdata;
    int metaint;      // audio bytes between metadata blocks (0: none)
    int meta_left;    // audio bytes before the next block
    int meta_length;  // the block being read, its bytes so far
    int meta_got;
    char meta[SND_NET_METASIZE];
    unsigned int flags;
    int content_length;
    int64_t total;
    std::atomic<int> state;  // 1 connecting, 2 buffering, 3 streaming, 4 closed
    char host[1024];
    char path[1024];
    SND_STREAM* owner;  // the stream whose open made the record (null: none yet)
    // The decoder over the socket.
    MPEG_DECODER* decoder;
    OggVorbis_File* ogg;
    // MPEG frame building, resumed across fills: header bytes, then the body.
    int header_got;
    int frame_got;
    int body;
    int silent_frames;  // frames still to be heard as silence
    unsigned char frame[SND_NET_MAXFRAME];
    // Ogg Vorbis: dry fills in a row after the server closed, bytes before
    // the next report of the comments.
    int ogg_retries;
    int comment_left;
    int ogg_reported;  // the comments of link ogg_serial have been told
    long ogg_serial;
};

// Parses a status line: 1 with the code for "HTTP/1.0", "HTTP/1.1" or "ICY".
int snd_net_status_line(const char* line, int* code);
// One header line of a 200 reply into the record (lengths, content type,
// metadata interval, station tags).
void snd_net_header_line(SND_NETRECORD* rec, const char* line, SND_TAG** tags);
// Connects to url (through the proxy when one is set), sends the request and
// reads the reply header, following up to 16 redirects. 1 with the socket
// connected and the record filled; 0 with nothing left open.
int snd_net_request(SND_NETRECORD* rec, const char* url, SND_TAG** tags);
// Reports a complete metadata block: StreamTitle as ARTIST and TITLE, and
// StreamUrl.
void snd_net_metadata_block(SND_NETRECORD* rec, const char* block);
// Audio bytes from the socket with the metadata blocks taken out.
int snd_net_read_audio(SND_NETRECORD* rec, void* buffer, int length);

// The decoders over the socket: open (into the stream format), fill, close.
int snd_net_mpeg_open(SND_NETRECORD* rec, SND_STREAM_FORMAT* format);
int snd_net_ogg_open(SND_NETRECORD* rec, SND_STREAM_FORMAT* format);

#endif
