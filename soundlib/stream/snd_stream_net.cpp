// Internet streams over HTTP and ICY.
#include "stream/snd_stream_net.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "codec/mpeg_decoder.h"
#include "core/snd_state.h"
#include "stream/snd_stream.h"
#include "system/system_memory.h"
#include "system/system_string.h"
#include "system/system_thread.h"

// Fetches a stream from a URL and turns it into 16-bit PCM through an MPEG Layer III decoder or
// libvorbisfile. An open builds a record, sends the request, follows redirects, waits for the
// receive ring to fill and then lets the chosen codec describe the format. After that each fill
// call pulls bytes from the ring through one reader that takes in-band metadata out, so neither
// codec sees it. One mutex guards the settings and metadata callbacks, another the links between
// streams, records and sockets, which is how status queries, aborts and the shutdown can reach a
// record from other threads.
static const char kSndSource[] = "snd_stream_net";

namespace {

constexpr int kLineSize = 8192;
constexpr int kMaxHeaderLines = 256;  // a server that never ends its header is refused

std::mutex g_lock;  // the client's globals below, and the records' metadata callbacks
// The links between streams and their records, and the socket of a record,
// while another thread may look at them (an abort, an open state query).
std::mutex g_records;
std::set<SND_NETRECORD*> g_live;  // every record of an open or opening stream
std::atomic<int> g_opens{0};      // opens under way
std::atomic<bool> g_shutting_down{false};
std::string g_proxy_host;
int g_proxy_port = 0;
std::string g_proxy_credentials;
std::string g_last_status;
// Tells "no reply yet" from a status text, so the query can answer null until a first line has
// arrived.
bool g_last_status_set = false;
SND_DATACALLBACK g_data_callback = nullptr;
void* g_data_userdata = nullptr;

// Sets the invalid-parameter error and returns the 0 that the public functions hand on as their
// failure.
int net_fail(void) {
    snd_error_clear_on_owner();
    snd_error_set(SND_ERR_INVALID_PARAM);
    return 0;
}

// The value of a header after its prefix, leading blanks, tabs and newlines
// removed.
const char* header_value(const char* line, const char* prefix) {
    // The prefix must match exactly, letter case included. The result points into the line itself
    // and lasts no longer than it; a header with an empty value gives a pointer to the terminator,
    // while null means another header.
    const size_t n = std::strlen(prefix);
    if (std::strncmp(line, prefix, n) != 0) return nullptr;
    const char* v = line + n;
    while (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\r') v++;
    return v;
}

bool ends_with_ogg(const char* path) {
    // Only the very end of the path counts, and something must stand before the extension:
    // "/a.ogg" passes, ".ogg" alone does not.
    const size_t n = std::strlen(path);
    return n > 4 && snd_stricmp(path + n - 4, ".ogg") == 0;
}

// Reads one header: the status, then either the 200 headers or the location
// of a redirect. 1 for a 200, 2 for a redirect (location filled), 0 failure.
int read_reply(SND_NETRECORD* rec, SND_TAG** tags, char* location, int location_size) {
    char line[kLineSize];
    // Stays set for the whole header. snd_net_request clears it after a 200; on the other results
    // it closes the socket.
    rec->socket->flags |= SND_SOCKET_KEEPWAITING;
    // A line that fills the whole buffer was cut: no server of ours sends
    // one, so the reply is refused.
    const int n = snd_net_socket_read_line(rec->socket, line, sizeof line);
    // With a buffer of 8192 the longest possible text is 8191 characters, so a result of 8191
    // counts as a cut line.
    if (n <= 0 || n >= kLineSize - 1) return 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Stored before the line is judged, so that a refused reply such as a 404 can still be
        // asked for. Each reply replaces the one before, redirects included.
        g_last_status = line;
        g_last_status_set = true;
    }
    int code = 0;
    if (!snd_net_status_line(line, &code)) return 0;
    if (code == 200) {
        // A read of zero or less ends the header and makes the reply good. After 256 lines without
        // such an end the loop runs out and the reply is refused.
        for (int k = 0; k < kMaxHeaderLines; k++) {
            const int got = snd_net_socket_read_line(rec->socket, line, sizeof line);
            if (got <= 0) return 1;
            if (got >= kLineSize - 1) return 0;
            snd_net_header_line(rec, line, tags);
        }
        return 0;
    }
    if (code == 301 || code == 302 || code == 303 || code == 305 || code == 307) {
        // Headers before the location are skipped without being looked at, so a redirect leaves no
        // tags or flags in the record. A header that ends before a location was found is a
        // failure.
        for (int k = 0; k < kMaxHeaderLines; k++) {
            if (snd_net_socket_read_line(rec->socket, line, sizeof line) <= 0) return 0;
            if (const char* v = header_value(line, "Location: ")) {
                std::snprintf(location, static_cast<size_t>(location_size), "%s", v);
                return 2;
            }
        }
    }
    return 0;
}

void close_socket(SND_NETRECORD* rec) {
    // The pointer is taken out under the lock and the socket closed after it. Another thread that
    // holds g_records therefore sees either an open socket or null, and a second call finds null
    // and does nothing.
    SND_SOCKET* socket;
    {
        std::lock_guard<std::mutex> hold(g_records);
        socket = rec->socket;
        rec->socket = nullptr;
    }
    if (socket) snd_net_socket_close(socket);
}

// The open of this record's stream has been named to be aborted.
bool abort_named(const SND_NETRECORD* rec) {
    // A shutdown aborts every open, whatever its stream. Otherwise the request must name this
    // record's owner, so a record without an owner can be stopped by the shutdown only.
    if (g_shutting_down.load()) return true;
    return rec->owner && snd_net_abort_request.load() == static_cast<void*>(rec->owner);
}

// Reports "name" with the quoted value after key in block, if any.
void report_value(SND_NETRECORD* rec, const char* block, const char* key, char* out, size_t size) {
    // Emptied first, so a missing key leaves an empty string. In "StreamTitle='A - B';" the text
    // from the key to the semicolon is 6 characters long; dropping the closing quote leaves the 5
    // of "A - B".
    out[0] = 0;
    const char* v = std::strstr(block, key);
    if (!v) return;
    v += std::strlen(key);
    const char* end = std::strchr(v, ';');
    size_t n = end ? static_cast<size_t>(end - v) : std::strlen(v);
    if (n > 0 && v[n - 1] == '\'') n--;  // the closing quote before ";"
    std::snprintf(out, size, "%.*s", static_cast<int>(std::min(n, size - 1)), v);
    (void)rec;
}

}  // namespace

int snd_net_status_line(const char* line, int* code) {
    if (!line) return 0;
    const char* space = std::strchr(line, ' ');
    if (!space) return 0;
    // The first word must be one of the three known protocols, so "ICY 200 OK" is taken with code
    // 200. Text that is no number after the blank gives code 0, which read_reply refuses.
    const std::string word(line, static_cast<size_t>(space - line));
    if (word != "HTTP/1.0" && word != "HTTP/1.1" && word != "ICY") return 0;
    if (code) *code = std::atoi(space + 1);
    return 1;
}

void snd_net_header_line(SND_NETRECORD* rec, const char* line, SND_TAG** tags) {
    // The low 16 bits of the flags hold the kind of server, the high bits the codec. The kind is
    // settled by the first header that tells one: when Content-Length came first, a later icy-name
    // still adds its tag but leaves the stream marked as HTTP.
    const unsigned int kind = rec->flags & 0xFFFF;
    if (const char* v = header_value(line, "Content-Length:")) {
        // Zero stands for an unknown length: the places that use the length test for a value above
        // zero first.
        rec->content_length = std::max(0, std::atoi(v));
        if (!kind) rec->flags |= SND_NET_HTTP;
        return;
    }
    if (const char* v = header_value(line, "Content-Type:")) {
        // Compared by prefix, so parameters after the type do no harm. Only the codec half of the
        // flags is replaced, the server kind stays.
        if (std::strncmp(v, "application/ogg", 15) == 0 || std::strncmp(v, "application/x-ogg", 17) == 0)
            rec->flags = (rec->flags & 0xFFFF) | SND_NET_OGG;
        return;
    }
    if (const char* v = header_value(line, "icy-metaint:")) {
        const int interval = std::atoi(v);
        // The interval is the number of audio bytes between two metadata blocks, and zero means
        // there are none. The countdown starts full because the reply body begins with audio.
        rec->metaint = rec->meta_left = interval > 0 ? interval : 0;
        return;
    }
    static const char* const kIcy[] = {"icy-br",    "icy-pub", "icy-notice1", "icy-notice2", "icy-name",
                                       "icy-genre", "icy-url", "icy-irc",     "icy-icq",     "icy-aim"};
    static const char* const kIce[] = {"ice-bitrate", "ice-description", "ice-public", "ice-name", "ice-genre",
                                       "ice-url",     "ice-irc",         "ice-icq",    "ice-aim",  "ice-audio-info"};
    char prefix[32];
    for (const char* name : kIcy) {
        // The colon belongs to the prefix, so a name matches only as a whole.
        std::snprintf(prefix, sizeof prefix, "%s:", name);
        if (const char* v = header_value(line, prefix)) {
            // The length handed over counts the terminating zero. The tag is added even if the
            // server kind was settled earlier.
            if (tags) snd_tag_add(3, name, v, static_cast<int>(std::strlen(v)) + 1, tags);
            if (!kind) rec->flags |= SND_NET_ICY;
            return;
        }
    }
    for (const char* name : kIce) {
        std::snprintf(prefix, sizeof prefix, "%s: ", name);
        if (const char* v = header_value(line, prefix)) {
            if (tags) snd_tag_add(4, name, v, static_cast<int>(std::strlen(v)) + 1, tags);
            if (!kind) rec->flags |= SND_NET_ICECAST;
            return;
        }
    }
}

int snd_net_request(SND_NETRECORD* rec, const char* url, SND_TAG** tags) {
    // Holds the address of the current try. Each redirect overwrites it, and with it the host and
    // path in the record, so after a success the record names the server that really answered.
    char current[1024];
    std::snprintf(current, sizeof current, "%s", url ? url : "");
    // One pass is a whole try: parse, connect, send, read the reply. The first try is counted as
    // redirect 0, so the number of connections can be one more than SND_NET_MAXREDIRECTS.
    for (int redirects = 0; redirects <= SND_NET_MAXREDIRECTS; redirects++) {
        char credentials[4096];
        int port = 80;
        if (!snd_net_parse_url(current, rec->host, sizeof rec->host, credentials, sizeof credentials, &port, rec->path,
                               sizeof rec->path))
            return 0;
        std::string proxy_host, proxy_credentials;
        int proxy_port;
        {
            // Copied out so that the lock is not held while connecting, which may take as long as
            // the time-out. A proxy set meanwhile counts from the next try on.
            std::lock_guard<std::mutex> hold(g_lock);
            proxy_host = g_proxy_host;
            proxy_port = g_proxy_port;
            proxy_credentials = g_proxy_credentials;
        }
        const bool proxy = !proxy_host.empty();
        // A proxy port of 0 falls back to the port of the URL.
        const int fd = proxy ? snd_net_connect(proxy_host.c_str(), proxy_port ? proxy_port : port)
                             : snd_net_connect(rec->host, port);
        if (fd < 0) return 0;
        SND_SOCKET* created = snd_net_socket_create(fd);
        // Until a socket record exists the bare descriptor has to be closed here; afterwards
        // close_socket does it.
        if (!created) {
            snd_net_endpoint_close(fd);
            return 0;
        }
        {
            // snd_net_abort stores its request and looks for the socket under this same lock.
            // Either it finds the socket and flags it, or its request was stored before this point
            // and the check below sees it; without the lock an abort could slip between the two.
            std::lock_guard<std::mutex> hold(g_records);
            rec->socket = created;
        }
        // An abort that came while the connection was being made.
        if (abort_named(rec)) {
            close_socket(rec);
            return 0;
        }
        SND_SOCKET* s = rec->socket;
        // A proxy needs the full address to know where to go, the server itself only the path.
        snd_net_socket_printf(s, "GET %s HTTP/1.1\r\n", proxy ? current : rec->path);
        snd_net_socket_printf(s, "Host: %s\r\n", rec->host);
        snd_net_socket_printf(s, "User-Agent: SoundLib/%.2f\r\n", 3.75);
        // Asks the server to mix titles into the audio. A server that does so answers with
        // icy-metaint, which turns on the block handling in snd_net_read_audio.
        snd_net_socket_printf(s, "Icy-MetaData:1\r\n");
        if (!proxy_credentials.empty())
            snd_net_socket_printf(s, "Proxy-Authorization: Basic %s\r\n", proxy_credentials.c_str());
        if (credentials[0]) snd_net_socket_printf(s, "Authorization: Basic %s\r\n", credentials);
        // Asking the server to close makes the end of the connection mark the end of the data. The
        // empty line ends the request.
        snd_net_socket_printf(s, "Connection: close\r\n\r\n");
        // The location is copied out before the connection and its record
        // go: the next try reads it from here.
        char location[1024];
        const int result = read_reply(rec, tags, location, sizeof location);
        if (result == 1) {
            rec->socket->flags &= ~SND_SOCKET_KEEPWAITING;
            // A path ending in .ogg overrules the content type. MPEG is only the fallback when
            // neither named a codec, so this test has to come before it.
            if (ends_with_ogg(rec->path)) rec->flags = (rec->flags & 0xFFFF) | SND_NET_OGG;
            if (!(rec->flags & 0xFFFF0000u)) rec->flags |= SND_NET_MPEG;
            return 1;
        }
        // Closed before the next try, so the record never holds more than one socket.
        close_socket(rec);
        if (result != 2) return 0;
        std::snprintf(current, sizeof current, "%s", location);
    }
    return 0;  // more than 16 redirects
}

void snd_net_metadata_block(SND_NETRECORD* rec, const char* block) {
    if (!rec || !block) return;
    SND_METADATACALLBACK callback;
    void* userdata;
    {
        // The callback is copied and then called without the lock, because it may itself call a
        // function that takes g_lock, such as SND_Stream_Net_SetMetadataCallback, and would
        // otherwise wait for itself.
        std::lock_guard<std::mutex> hold(g_lock);
        callback = rec->meta_callback;
        userdata = rec->meta_userdata;
    }
    if (!callback) return;
    char value[SND_NET_METASIZE];
    if (std::strstr(block, "StreamTitle='")) {
        report_value(rec, block, "StreamTitle='", value, sizeof value);
        // Split at the first " - ": "A - B - C" is told as ARTIST "A" and TITLE "B - C". The
        // strings live on this stack, so the callback must copy what it wants to keep.
        char* dash = std::strstr(value, " - ");
        if (dash) {
            *dash = 0;
            char artist[] = "ARTIST", title[] = "TITLE";
            callback(artist, value, userdata);
            callback(title, dash + 3, userdata);
        }
    }
    if (std::strstr(block, "StreamUrl='")) {
        report_value(rec, block, "StreamUrl='", value, sizeof value);
        char name[] = "StreamUrl";
        callback(name, value, userdata);
    }
}

int snd_net_read_audio(SND_NETRECORD* rec, void* buffer, int length) {
    // Returns -1 without a socket, which is also how a playing stream notices that the shutdown
    // took its socket away.
    if (!rec || !rec->socket) return -1;
    // Without in-band metadata the socket's answer is passed on unchanged. A null buffer throws
    // the bytes away but still counts them, which the frame search uses to skip.
    if (rec->metaint <= 0) {
        const int got = snd_net_socket_read(rec->socket, buffer, length);
        if (got > 0) rec->total += got;
        return got;
    }
    char* out = static_cast<char*>(buffer);
    int done = 0;
    // Example: 300 bytes are wanted and 100 are left before a block. The first pass reads 100
    // bytes of audio, the next reads length byte 2 and then 32 bytes of metadata, the countdown
    // restarts at metaint, and the remaining 200 bytes are audio again. If the ring runs dry
    // anywhere, the counters in the record let the next call go on at the same byte.
    while (done < length) {
        if (rec->meta_left > 0) {
            const int got =
                snd_net_socket_read(rec->socket, out ? out + done : nullptr, std::min(length - done, rec->meta_left));
            if (got <= 0) break;
            done += got;
            rec->meta_left -= got;
            // Counts audio only. Length bytes and metadata are left out.
            rec->total += got;
            continue;
        }
        // Zero means that no block is being collected, so the next byte is a length byte, in units
        // of 16 bytes.
        if (rec->meta_length == 0) {
            unsigned char l;
            if (snd_net_socket_read(rec->socket, &l, 1) != 1) break;
            rec->meta_length = l * 16;
            rec->meta_got = 0;
            // Cleared so that a short block is not followed by the tail of a longer one before it.
            std::memset(rec->meta, 0, sizeof rec->meta);
            // A zero length byte means no news: the next audio interval starts at once.
            if (rec->meta_length == 0) {
                rec->meta_left = rec->metaint;
                continue;
            }
        }
        const int got = snd_net_socket_read(rec->socket, rec->meta + rec->meta_got, rec->meta_length - rec->meta_got);
        if (got <= 0) break;
        rec->meta_got += got;
        // A block is told only when complete. Then the length goes back to zero and the countdown
        // to full, which together make the next byte audio.
        if (rec->meta_got == rec->meta_length) {
            rec->meta[SND_NET_METASIZE - 1] = 0;
            snd_net_metadata_block(rec, rec->meta);
            rec->meta_length = 0;
            rec->meta_left = rec->metaint;
        }
    }
    return done;
}

void snd_net_client_shutdown(void) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_proxy_host.clear();
        g_proxy_credentials.clear();
        g_proxy_port = 0;
        g_last_status.clear();
        g_last_status_set = false;
    }
    // Opens under way give up (their line reads and buffering waits see
    // the abort), then the records let go of their sockets, which the
    // network layer frees as it stops: a stream that outlives the library's
    // close ends its data instead of touching a freed socket.
    g_shutting_down = true;
    {
        // Flags playing streams as well as opening ones. The lock keeps a record from being closed
        // and freed while the list is walked.
        std::lock_guard<std::mutex> hold(g_records);
        for (SND_NETRECORD* rec : g_live)
            if (rec->socket) rec->socket->flags.fetch_or(SND_SOCKET_ABORT);
    }
    // A connect under way ends by its time-out at the latest.
    const uint32_t start = snd_time_ms();
    // The signed difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
    // it gives 32.
    while (g_opens.load() > 0 && static_cast<int32_t>(snd_time_ms() - start) < snd_net_get_timeout() + 2000)
        snd_sleep(5);
    {
        std::lock_guard<std::mutex> hold(g_records);
        for (SND_NETRECORD* rec : g_live) rec->socket = nullptr;
    }
    // Must follow the loop above: once the network layer has stopped, a pointer still held by a
    // record would lead to freed memory.
    snd_net_stop();
    snd_net_ot_close();
    // Cleared at the end, otherwise abort_named would stop every open after a new start of the
    // library.
    g_shutting_down = false;
}

// ---- MPEG audio over the socket ------------------------------------------------------------------------

namespace {

constexpr int kFrameSearchTail = SND_NET_MAXFRAME + 4;  // bytes a frame start and the next header span at most
// The PCM of the largest Layer III frame: 1152 samples of 2 bytes in 2 channels.
constexpr int kMaxFrameOut = 4608;

struct FrameInfo {
    int rate = 0;
    int channels = 0;
    // Bytes of the frame after its 4-byte header.
    int body = 0;
};

// A Layer III header that leaves every stream's decoder alone.
bool layer3_header(const unsigned char* h, FrameInfo* info) {
    // The search tries many positions that are no header at all. Parsing with a throw-away decoder
    // keeps those guesses out of the stream's own decoder state.
    MPEG_DECODER probe = {};
    probe.previous_body = -1;
    FrameInfo f;
    if (!mpeg_decode_header(&probe, h, &f.rate, &f.channels, &f.body) || probe.frame.layer != 3) return false;
    // The whole frame, header included, must stay within the limit that snd_net_mpeg_fill also
    // checks before it collects a body.
    if (4 + f.body > SND_NET_MAXFRAME) return false;
    if (info) *info = f;
    return true;
}

// The audio bytes of the receive ring (in-band metadata left out), as the
// next reads would give them.
std::vector<unsigned char> ring_audio(SND_NETRECORD* rec) {
    std::vector<unsigned char> audio;
    char *base, *end, *write, *read;
    if (!snd_net_socket_lock_ring(rec->socket, &base, &end, &write, &read)) return audio;
    std::vector<unsigned char> raw;
    // Data that wraps comes in two pieces, from the read position to the end and from the base to
    // the write position. Equal pointers give an empty copy.
    if (write >= read) {
        raw.assign(read, write);
    } else {
        raw.assign(read, end);
        raw.insert(raw.end(), base, write);
    }
    snd_net_socket_unlock_ring(rec->socket);
    if (rec->metaint <= 0) return raw;
    audio.reserve(raw.size());
    // Works on copies of the counters, so looking ahead does not move the record. The steps must
    // match snd_net_read_audio: with 2 audio bytes left and the input A, B, 1, 16 metadata bytes,
    // C, the result is A, B, C.
    int left = rec->meta_left, length = rec->meta_length, got = rec->meta_got;
    for (const unsigned char byte : raw) {
        if (left > 0) {
            audio.push_back(byte);
            left--;
        } else if (length == 0) {
            length = byte * 16;
            got = 0;
            if (length == 0) left = rec->metaint;
        } else if (++got == length) {
            length = 0;
            left = rec->metaint;
        }
    }
    return audio;
}

// The connection is over and nothing of it is left to read.
bool drained_for_good(SND_NETRECORD* rec) {
    // A missing socket counts as an error. An error ends the stream even if bytes are left, while
    // a closed peer ends it only when the ring is empty.
    const uint32_t f = rec->socket ? rec->socket->flags.load() : SND_SOCKET_ERROR;
    if (f & SND_SOCKET_ERROR) return true;
    if (!(f & SND_SOCKET_PEERCLOSED)) return false;
    int left = 0;
    snd_net_socket_get_fill(rec->socket, &left, nullptr);
    return left == 0;
}

int search_frame(SND_NETRECORD* rec, FrameInfo* info) {
    if (!rec || !rec->socket) return 0;
    const std::vector<unsigned char> audio = ring_audio(rec);
    const size_t n = audio.size();
    // Four bytes that look like a header can turn up inside audio, so a second header has to stand
    // exactly where the first frame ends. With a header at 10 and a body of 413 bytes the next one
    // is looked for at 427.
    for (size_t p = 0; p + 4 <= n; p++) {
        FrameInfo f;
        if (!layer3_header(&audio[p], &f)) continue;
        const size_t next = p + 4 + static_cast<size_t>(f.body);
        // The trimming below cannot drop this candidate: a frame is at most SND_NET_MAXFRAME
        // bytes, so running out here puts p beyond n - kFrameSearchTail. It is judged again when
        // more data is in.
        if (next + 4 > n) break;  // the ring runs out before the next header
        if (!layer3_header(&audio[next], nullptr)) continue;
        // Skips to the header, so the next read starts on it. The count is in audio bytes;
        // metadata blocks met on the way are still reported.
        if (p > 0) snd_net_read_audio(rec, nullptr, static_cast<int>(p));
        if (info) *info = f;
        return 1;
    }
    // Every position early enough to have been judged holds no frame: those
    // bytes go, so that a ring full of something else makes room for more.
    if (n > static_cast<size_t>(kFrameSearchTail))
        snd_net_read_audio(rec, nullptr, static_cast<int>(n) - kFrameSearchTail);
    // Asks for a refill, which the fill function answers with silence. When the connection is over
    // the flag is not raised, since nothing more would come to clear it.
    if (!(rec->socket->flags.load() & (SND_SOCKET_PEERCLOSED | SND_SOCKET_ERROR)))
        rec->socket->flags.fetch_or(SND_SOCKET_BUFFERING);
    return 0;
}

void call_data_callback(SND_NETRECORD* rec, void* data, int length, int left) {
    if (rec->data_callback) rec->data_callback(data, length, rec->data_userdata, left);
}

// Layer III bit rates in kbit/s: MPEG-1, then MPEG-2 and 2.5.
int layer3_kbps(const MPEG_FRAME& f) {
    // Index 9 is 128 in the first row and 80 in the second. Indexes 0 and 15 name no fixed rate
    // and give 0.
    static const int kRates[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
    return kRates[f.lsf || f.mpeg25 ? 1 : 0][f.bitrate_index & 15];
}

// Only a plain HTTP reply with a known length can end by count. MPEG ends as soon as the length is
// reached; Ogg asks for more than the length, because libvorbisfile reads ahead and may still hold
// undecoded data when the last byte has been read.
bool plain_http_done(const SND_NETRECORD* rec, bool above) {
    if ((rec->flags & 0xFFFF) != SND_NET_HTTP || rec->content_length <= 0) return false;
    return above ? rec->total > rec->content_length : rec->total >= rec->content_length;
}

}  // namespace

int snd_net_mpeg_open(SND_NETRECORD* rec, SND_STREAM_FORMAT* format) {
    rec->decoder = mpeg_decoder_create();
    if (!rec->decoder) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    FrameInfo f;
    // On failure the decoder stays in the record, and the snd_net_close that snd_net_open then
    // calls frees it.
    if (!search_frame(rec, &f)) {
        snd_error_set(SND_ERR_FILE_FORMAT);
        return 0;
    }
    // The search read ahead of the socket's wish to buffer: what it found is there.
    rec->socket->flags.fetch_and(~(SND_SOCKET_BUFFERING | SND_SOCKET_PREBUFFER));
    // 1152 samples of 2 bytes for each channel.
    const int per_frame = f.channels == 2 ? 4608 : 2304;
    rec->decoder->frame_bytes = per_frame;
    rec->decoder->first_layer = 3;
    // The playing time can be worked out only for a file of known size. A station gets 0x7FFFFFFF,
    // meaning no known end.
    const bool sized = (rec->flags & 0xFFFF) == SND_NET_HTTP && rec->content_length > 0;
    // Multiplied first: the frame length rarely divides the bytes per frame.
    const int64_t pcm = sized ? static_cast<int64_t>(per_frame) * rec->content_length / (f.body + 4) : 0x7FFFFFFF;
    format->mode = SND_16BITS | SND_SIGNED | (f.channels == 2 ? SND_STEREO : SND_MONO);
    format->rate = f.rate;
    format->data_length = rec->content_length > 0 ? rec->content_length : 0x7FFFFFFF;
    format->pcm_bytes = pcm;
    format->raw_block = 5000;
    format->decode_bytes = kMaxFrameOut;
    format->data_start = 0;
    // Bytes to samples, then to samples per channel, then to milliseconds. A stereo file of
    // 4170000 bytes with frames of 417 gives 46080000 PCM bytes, which at 44100 Hz is 261224 ms.
    // The 64-bit type carries the multiplication by 1000.
    const int64_t ms = pcm / 2 / f.channels * 1000 / f.rate;
    format->length_ms = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    mpeg_reset(rec->decoder);
    // A station is joined in the middle: the first frames lean on data
    // that never came.
    rec->silent_frames = sized ? 0 : 3;
    // The search has left the ring on a frame header, so the fill starts by collecting one.
    rec->header_got = rec->frame_got = rec->body = 0;
    return 1;
}

void mpeg_net_reset(void* codec) {
    const SND_NETRECORD* rec = static_cast<const SND_NETRECORD*>(codec);
    if (rec && rec->decoder) mpeg_reset(rec->decoder);
}

int snd_net_mpeg_fill(SND_STREAM* s, void*, int, void* dst, int* bytes) {
    auto* rec = static_cast<SND_NETRECORD*>(s->codec);
    // The argument carries the room in and the bytes written out, so it is read before being
    // zeroed. A result of 0 ends the stream; a wait for data is answered with silence and 1, which
    // keeps the stream alive.
    const int room = *bytes;
    *bytes = 0;
    if (!rec || !rec->socket || !rec->decoder || !dst || room <= 0) return 0;
    MPEG_DECODER* d = rec->decoder;
    const int per_frame = d->frame_bytes > 0 ? d->frame_bytes : kMaxFrameOut;
    auto silence = [&](int state) {
        // One frame's worth at most, so that the stream looks for new data again soon.
        const int n = std::min(room, per_frame);
        std::memset(dst, 0, static_cast<size_t>(n));
        *bytes = n;
        rec->state = state;
        return 1;
    };
    auto dry_state = [&] { return (rec->socket->flags.load() & SND_SOCKET_BUFFERING) ? 2 : 3; };
    if (plain_http_done(rec, false)) {
        rec->state = 3;
        return 0;
    }
    if (drained_for_good(rec)) {
        rec->state = 4;
        return 0;
    }
    if (rec->socket->flags.load() & SND_SOCKET_BUFFERING) return silence(2);
    rec->state = 3;
    // Header bytes are kept in the record, so a header cut by a dry ring is completed by a later
    // fill. The loop runs at most twice: once for the expected header, once after a search has
    // found a new place.
    for (int tries = 0; rec->header_got < 4; tries++) {
        const int got = snd_net_read_audio(rec, rec->frame + rec->header_got, 4 - rec->header_got);
        if (got > 0) rec->header_got += got;
        if (rec->header_got < 4) return drained_for_good(rec) ? (rec->state = 4, 0) : silence(dry_state());
        int body = 0;
        // The stream's own decoder reads this header, which also tells it the body length that the
        // frame decode needs. A body too long for the frame buffer is treated like a bad header.
        if (mpeg_decode_header(d, rec->frame, nullptr, nullptr, &body) && 4 + body <= SND_NET_MAXFRAME) {
            rec->body = body;
            rec->frame_got = 0;
            break;
        }
        // Lost step: find the next frame and read its header again.
        d->pending_body = 0;
        rec->header_got = 0;
        // A failed search on an open connection has asked for buffering, so the stream goes on
        // with silence. If no refill is due, or the header found by the search is refused as well,
        // the stream ends.
        if (tries > 0 || !search_frame(rec, nullptr)) {
            if (rec->socket->flags.load() & SND_SOCKET_BUFFERING) return silence(2);
            rec->state = 4;
            return 0;
        }
    }
    // The body too may arrive over several fills; frame_got remembers how much is there.
    if (rec->frame_got < rec->body) {
        const int got = snd_net_read_audio(rec, rec->frame + 4 + rec->frame_got, rec->body - rec->frame_got);
        if (got > 0) rec->frame_got += got;
        if (rec->frame_got < rec->body) return drained_for_good(rec) ? (rec->state = 4, 0) : silence(dry_state());
    }
    // A whole frame.
    rec->header_got = 0;
    rec->frame_got = 0;
    // If the decoder no longer holds a pending body, the header kept in the record is decoded
    // again before its frame.
    if (!d->pending_body) mpeg_decode_header(d, rec->frame, nullptr, nullptr, nullptr);
    // Stored atomically because SND_Stream_Net_GetStatus may read it from another thread.
    __atomic_store_n(&s->bitrate, layer3_kbps(d->frame), __ATOMIC_RELAXED);
    // The callback gets the undecoded frame with its header, before the decoder works on it.
    call_data_callback(rec, rec->frame, 4 + rec->body, 0);
    int out = 0;
    // The decoder may write a full 4608 bytes, so it writes directly only into a buffer that can
    // take them. Otherwise it goes through a local buffer, and as much as fits is copied.
    if (room >= kMaxFrameOut) {
        if (!mpeg_decode_frame(d, rec->frame, dst, &out)) out = 0;
    } else {
        unsigned char pcm[kMaxFrameOut];
        if (!mpeg_decode_frame(d, rec->frame, pcm, &out)) out = 0;
        out = std::min(out, room);
        std::memcpy(dst, pcm, static_cast<size_t>(out));
    }
    if (out <= 0) return silence(3);  // a frame that did not decode keeps its time
    // These frames are decoded all the same and only their sound is blanked: Layer III frames draw
    // on data from earlier ones, so the decoder has to run through them to be ready for the first
    // audible frame.
    if (rec->silent_frames > 0) {
        rec->silent_frames--;
        std::memset(dst, 0, static_cast<size_t>(out));
    }
    *bytes = out;
    return 1;
}

// ---- Ogg Vorbis over the socket ------------------------------------------------------------------------

namespace {

size_t ogg_read(void* ptr, size_t size, size_t count, void* source) {
    auto* rec = static_cast<SND_NETRECORD*>(source);
    if (!size || !count || !rec) return 0;
    // Follows the contract of fread: the request is cut down to whole items within the range of an
    // int, and the result counts items, not bytes.
    const size_t want = std::min(size * count, static_cast<size_t>(INT_MAX));
    const int got = snd_net_read_audio(rec, ptr, static_cast<int>(want - want % size));
    if (got <= 0) return 0;
    rec->comment_left = std::max(0, rec->comment_left - got);
    call_data_callback(rec, ptr, got, rec->comment_left);
    // While libvorbisfile is still opening, rec->ogg is null and no comments can be asked for.
    // Afterwards they are looked at once in every SND_NET_COMMENT_INTERVAL bytes read.
    if (rec->comment_left == 0 && rec->ogg) {
        rec->comment_left = SND_NET_COMMENT_INTERVAL;
        SND_METADATACALLBACK callback;
        void* userdata;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            callback = rec->meta_callback;
            userdata = rec->meta_userdata;
        }
        // Each link's comments are told once, to a callback that is there
        // to hear them; the decoder's own comment record is left as it is.
        const long serial = ov_serialnumber(rec->ogg, -1);
        const vorbis_comment* vc = ov_comment(rec->ogg, -1);
        // A new link in the stream brings another serial number, which makes its comments due
        // again.
        if (callback && vc && vc->comments > 0 && (!rec->ogg_reported || serial != rec->ogg_serial)) {
            rec->ogg_reported = 1;
            rec->ogg_serial = serial;
            for (int i = 0; i < vc->comments; i++) {
                const char* text = vc->user_comments[i];
                const char* eq = text ? std::strchr(text, '=') : nullptr;
                if (!eq) continue;
                // "ARTIST=Name" is told as "ARTIST" and "Name"; an entry without "=" is skipped.
                // The callback takes writable strings, so it gets copies rather than the decoder's
                // own text.
                std::string name(text, static_cast<size_t>(eq - text)), value(eq + 1);
                callback(&name[0], &value[0], userdata);
            }
        }
    }
    return static_cast<size_t>(got) / size;
}

// The stream cannot seek: libvorbisfile then reads it front to back.
int ogg_seek(void*, ogg_int64_t, int) { return -1; }

long ogg_tell(void* source) {
    // The audio bytes read so far, which is the position because the source only moves forward.
    const int64_t total = static_cast<SND_NETRECORD*>(source)->total;
    return total > LONG_MAX ? LONG_MAX : static_cast<long>(total);
}

// There is no close function: the socket belongs to the record, and snd_net_close closes it.
const ov_callbacks kNetCallbacks = {ogg_read, ogg_seek, nullptr, ogg_tell};

void free_ogg(OggVorbis_File* vf) {
    if (!vf) return;
    // The source is taken away first, so that ov_clear has no way back into the record.
    vf->datasource = nullptr;
    ov_clear(vf);
    SND_MEM_FREE(vf);
}

}  // namespace

int snd_net_ogg_open(SND_NETRECORD* rec, SND_STREAM_FORMAT* format) {
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(OggVorbis_File)));
    if (!mem) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    OggVorbis_File* vf = new (mem) OggVorbis_File();
    // When opening fails, libvorbisfile has already cleared its structure, so only the memory is
    // left to free.
    if (ov_open_callbacks(rec, vf, nullptr, 0, kNetCallbacks) < 0) {
        SND_MEM_FREE(vf);
        snd_error_set(SND_ERR_FILE_FORMAT);
        return 0;
    }
    const vorbis_info* info = ov_info(vf, -1);
    // The format knows only mono and stereo, so more channels are refused instead of being played
    // wrongly.
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1 || info->rate > INT_MAX) {
        free_ogg(vf);
        snd_error_set(SND_ERR_FILE_FORMAT);
        return 0;
    }
    // Set only after a successful open; ogg_read takes it as the sign that comments can be asked
    // for.
    rec->ogg = vf;
    rec->comment_left = 0;  // the next read tells the comments
    rec->ogg_retries = 0;
    format->mode = SND_16BITS | SND_SIGNED | (info->channels == 2 ? SND_STEREO : SND_MONO);
    format->rate = static_cast<int>(info->rate);
    format->data_length = 0x7FFFFFFF;
    format->pcm_bytes = 0x7FFFFFFF;
    format->length_ms = 0x7FFFFFFF;
    format->raw_block = 0;
    format->decode_bytes = 0;
    format->data_start = 0;
    return 1;
}

int snd_net_ogg_fill(SND_STREAM* s, void*, int, void* dst, int* bytes) {
    auto* rec = static_cast<SND_NETRECORD*>(s->codec);
    // Read before being zeroed, as in the MPEG fill. Here silence covers the whole room, since
    // there is no fixed frame size to go by.
    const int room = *bytes;
    *bytes = 0;
    if (!rec || !rec->socket || !rec->ogg || !dst || room <= 0) return 0;
    auto silence = [&](int state) {
        std::memset(dst, 0, static_cast<size_t>(room));
        *bytes = room;
        rec->state = state;
        return 1;
    };
    if (plain_http_done(rec, true)) {
        rec->state = 3;
        return 0;
    }
    if (rec->socket->flags.load() & SND_SOCKET_ERROR) {
        rec->state = 4;
        return 0;
    }
    if (rec->socket->flags.load() & SND_SOCKET_BUFFERING) return silence(2);
    long got = OV_HOLE;
    // A hole is a gap in the data, and the next call goes on after it. The limit keeps one fill
    // from spinning on a badly damaged stream.
    for (int k = 0; k < 64 && got == OV_HOLE; k++)
        got = ov_read(rec->ogg, static_cast<char*>(dst), room, 0, 2, 1, nullptr);
    if (got == 0 || got == OV_HOLE) {
        // The server closed and everything it sent has been heard: a few dry
        // fills (the decoder may still hold a page), then the end.
        if (drained_for_good(rec)) {
            // The first two dry fills after the close give silence in state 4, the third ends the
            // stream. A fill that decodes something sets the count back to zero.
            if (++rec->ogg_retries >= 3) {
                rec->state = 4;
                return 0;
            }
            return silence(4);
        }
        return silence((rec->socket->flags.load() & SND_SOCKET_BUFFERING) ? 2 : 3);
    }
    if (got < 0) return 0;
    const long rate = ov_bitrate_instant(rec->ogg);
    // OV_FALSE means there is no new figure since the last call, so the old rate stays.
    if (rate != OV_FALSE && rate != OV_EINVAL)
        __atomic_store_n(&s->bitrate, static_cast<int>(rate / 1024), __ATOMIC_RELAXED);
    rec->ogg_retries = 0;
    rec->state = 3;
    *bytes = static_cast<int>(got);
    return 1;
}

// ---- open, close, abort --------------------------------------------------------------------------------

int snd_net_close(void* codec) {
    auto* rec = static_cast<SND_NETRECORD*>(codec);
    if (!rec) return 0;
    {
        // The links go first and under the lock. After that no status query, abort or shutdown can
        // find the record, and the freeing below needs no lock.
        std::lock_guard<std::mutex> hold(g_records);
        // The stream may have been given another record in the meantime, whose link must stay.
        if (rec->owner && rec->owner->net == rec) rec->owner->net = nullptr;
        g_live.erase(rec);
    }
    if (rec->decoder) mpeg_decoder_free(rec->decoder);
    rec->decoder = nullptr;
    free_ogg(rec->ogg);
    rec->ogg = nullptr;
    close_socket(rec);
    // The record was built by placement new in library memory, so its destructor is called by hand
    // before the memory goes back.
    rec->~SND_NETRECORD();
    SND_MEM_FREE(rec);
    return 1;
}

void snd_net_attach(SND_STREAM* stream, void* codec) {
    auto* rec = static_cast<SND_NETRECORD*>(codec);
    // Both directions change under one lock, so no reader sees half a link. A null codec detaches
    // the stream.
    std::lock_guard<std::mutex> hold(g_records);
    if (rec) rec->owner = stream;
    if (stream) stream->net = rec;
}

int64_t snd_net_bytes_read(SND_STREAM* stream) {
    if (!stream) return 0;
    // Held until the value has been read, since snd_net_close must take the same lock before it
    // can free the record.
    std::lock_guard<std::mutex> hold(g_records);
    const auto* rec = static_cast<const SND_NETRECORD*>(stream->net);
    return rec ? rec->total : 0;
}

int snd_net_open_state(SND_STREAM* stream) {
    if (!stream) return 0;
    std::lock_guard<std::mutex> hold(g_records);
    const auto* rec = static_cast<const SND_NETRECORD*>(stream->net);
    return rec ? rec->state.load() : 0;
}

int snd_net_open(SND_STREAM* stream, const char* url, SND_STREAM_FORMAT* format, SND_TAG** tags, int* kind) {
    {
        // Only a check, so that a bad address fails before the network is started or memory taken.
        // snd_net_request parses the address again.
        char host[1024], credentials[4096], path[1024];
        int port = 0;
        if (!snd_net_parse_url(url, host, sizeof host, credentials, sizeof credentials, &port, path, sizeof path)) {
            snd_error_set(SND_ERR_INVALID_PARAM);
            return 0;
        }
    }
    if (!snd_net_ot_init() || !snd_net_start()) {
        snd_error_set(SND_ERR_INIT);
        return 0;
    }
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(SND_NETRECORD)));
    if (!mem) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    auto* rec = new (mem) SND_NETRECORD();
    // The states as they are set here: 1 connecting, 2 buffering, 3 data flowing, 4 connection
    // over. A stream without a record reports 0.
    rec->state = 1;
    {
        std::lock_guard<std::mutex> hold(g_records);
        g_live.insert(rec);
    }
    snd_net_attach(stream, rec);
    // Counts this open for as long as the function runs, whichever return it takes. The count
    // drops only after a failed open has closed its record, which is what the shutdown waits for.
    struct Running {
        Running() { g_opens++; }
        ~Running() { g_opens--; }
    } running;
    auto fail = [&](int code) {
        // Frees the record and its socket, so nothing may touch rec after a call of fail. The
        // error code is set last, so that nothing done while closing can replace it.
        snd_net_close(rec);
        if (stream) {
            // The abort, if one was asked for, is answered: the open gave up.
            void* expected = stream;
            snd_net_abort_request.compare_exchange_strong(expected, nullptr);
        }
        snd_error_set(code);
        return 0;
    };
    if (!snd_net_request(rec, url, tags)) return fail(SND_ERR_FILE_FORMAT);

    // Buffering: the ring fills up to the prebuffer mark (or the server
    // closes). A server that goes quiet for the time-out is played as far as
    // it came.
    rec->state = 2;
    snd_net_socket_prebuffer(rec->socket, 0);
    int last_fill = -1;
    uint32_t since = snd_time_ms();
    // An upper bound of 10000 waits of 10 ms, about 100 seconds, for a server that keeps sending
    // but never reaches the mark.
    for (int k = 0; k < 10000; k++) {
        const uint32_t f = rec->socket->flags.load();
        if (!(f & SND_SOCKET_BUFFERING)) break;
        if (f & SND_SOCKET_ERROR) return fail(SND_ERR_FILE_FORMAT);
        if (abort_named(rec)) return fail(SND_ERR_FILE_FORMAT);
        int fill = 0;
        snd_net_socket_get_fill(rec->socket, &fill, nullptr);
        // A short file can be smaller than the prebuffer mark, so the mark would never be reached.
        if (rec->content_length > 0 && fill >= rec->content_length) break;  // the whole reply is here
        // Any change in the fill restarts the time-out, so only real silence from the server
        // counts.
        if (fill != last_fill) {
            last_fill = fill;
            since = snd_time_ms();
        } else if (static_cast<int32_t>(snd_time_ms() - since) >= snd_net_get_timeout()) {
            break;
        }
        snd_sleep(10);
    }
    // Some of the exits above leave the loop with the buffering flag still up. It has to go, or
    // the first fills would return silence instead of playing what is there.
    rec->socket->flags.fetch_and(~(SND_SOCKET_BUFFERING | SND_SOCKET_PREBUFFER));
    if (rec->socket->flags.load() & SND_SOCKET_ERROR) return fail(SND_ERR_FILE_FORMAT);
    {
        // Taken over before the codec opens, so that the bytes an Ogg open reads are told too.
        // Later changes of the global callback reach only streams opened after them.
        std::lock_guard<std::mutex> hold(g_lock);
        rec->data_callback = g_data_callback;
        rec->data_userdata = g_data_userdata;
    }
    const bool ogg = (rec->flags & SND_NET_OGG) != 0;
    if (!(ogg ? snd_net_ogg_open(rec, format) : snd_net_mpeg_open(rec, format))) return fail(SND_ERR_FILE_FORMAT);
    if (abort_named(rec)) return fail(SND_ERR_FILE_FORMAT);
    rec->state = 3;
    // From here the record belongs to the stream and lives until snd_net_close.
    format->codec = rec;
    if (kind) *kind = ogg ? SND_STREAM_NET_OGG : SND_STREAM_NET_MPEG;
    return 1;
}

int snd_net_abort(SND_STREAM* stream) {
    if (!stream) return 0;
    {
        std::lock_guard<std::mutex> hold(g_records);
        auto* rec = static_cast<SND_NETRECORD*>(stream->net);
        const int state = rec ? rec->state.load() : 0;
        // Only an open that is still connecting or buffering can be aborted; a playing stream
        // gives 0.
        if (state != 1 && state != 2) return 0;
        snd_net_abort_request.store(stream);
        if (rec->socket) rec->socket->flags.fetch_or(SND_SOCKET_ABORT);
    }
    // The lock must be free during this wait, because the open takes it while closing its record.
    // The open answers by clearing the request; after 500 waits of 10 ms, about 5 seconds, the
    // call gives up with 0.
    for (int k = 0; k < 500; k++) {
        if (snd_net_abort_request.load() != static_cast<void*>(stream)) return 1;
        snd_sleep(10);
    }
    return 0;
}

int SND_Stream_Net_SetProxy(const char* proxy) {
    snd_error_clear_on_owner();
    std::lock_guard<std::mutex> hold(g_lock);
    // The old settings go first, so null or an empty string simply turns the proxy off.
    g_proxy_host.clear();
    g_proxy_credentials.clear();
    g_proxy_port = 0;
    if (!proxy || !*proxy) return 1;
    std::string text(proxy);
    // The credentials are split off before the port is looked for, since they may hold a colon
    // too. "user:pass@proxyhost:8080" gives the encoded "user:pass", the host "proxyhost" and port
    // 8080; without a port it is 80.
    const size_t at = text.find('@');
    if (at != std::string::npos) {
        if (char* encoded = snd_net_base64_encode(text.substr(0, at).c_str())) {
            g_proxy_credentials = encoded;
            SND_MEM_FREE(encoded);
        }
        text = text.substr(at + 1);
    }
    const size_t colon = text.find(':');
    g_proxy_port = 80;
    if (colon != std::string::npos) {
        g_proxy_port = std::atoi(text.c_str() + colon + 1);
        text = text.substr(0, colon);
    }
    g_proxy_host = text;
    return 1;
}

int SND_Stream_Net_SetBufferProperties(int buffersize, int prebuffer_percent, int rebuffer_percent) {
    snd_error_clear_on_owner();
    // Both percentages must lie between 1 and 99; nothing is changed when one value is out of
    // range.
    if (buffersize < 1 || prebuffer_percent < 1 || prebuffer_percent > 99 || rebuffer_percent < 1 ||
        rebuffer_percent > 99)
        return net_fail();
    snd_net_set_buffer_properties(buffersize, prebuffer_percent, rebuffer_percent);
    return 1;
}

int SND_Stream_Net_GetBufferProperties(int* buffersize, int* prebuffer_percent, int* rebuffer_percent) {
    snd_error_clear_on_owner();
    snd_net_get_buffer_properties(buffersize, prebuffer_percent, rebuffer_percent);
    return 1;
}

int SND_Stream_Net_SetTimeout(int ms) {
    snd_error_clear_on_owner();
    snd_net_set_timeout(ms);
    return 1;
}

int SND_Stream_Net_SetDataCallback(SND_DATACALLBACK callback, void* userdata) {
    snd_error_clear_on_owner();
    std::lock_guard<std::mutex> hold(g_lock);
    // Open streams keep the callback they copied when they were opened.
    g_data_callback = callback;
    g_data_userdata = userdata;
    return 1;
}

const char* SND_Stream_Net_GetLastServerStatus(void) {
    snd_error_clear_on_owner();
    std::lock_guard<std::mutex> hold(g_lock);
    // Null until a server has answered. The text belongs to this module and holds only until the
    // next reply or the shutdown replaces it, so a caller that needs it longer must copy it.
    return g_last_status_set ? g_last_status.c_str() : nullptr;
}

int SND_Stream_Net_GetStatus(SND_STREAM* stream, int* status, int* bufferpercentused, int* bitrate,
                             unsigned int* flags) {
    snd_error_clear_on_owner();
    if (!stream || !(stream->mode & SND_URL)) return net_fail();
    int state = 0, percent = 0;
    unsigned int record_flags = 0;
    {
        // State, flags and fill are read under one lock, so the record and its socket cannot go
        // away in between. A stream without a record reports zeros and still succeeds.
        std::lock_guard<std::mutex> hold(g_records);
        if (const auto* rec = static_cast<const SND_NETRECORD*>(stream->net)) {
            state = rec->state.load();
            record_flags = rec->flags;
            if (rec->socket) snd_net_socket_get_fill_percent(rec->socket, &percent, nullptr);
        }
    }
    if (status) *status = state;
    if (bufferpercentused) *bufferpercentused = percent;
    if (bitrate) *bitrate = __atomic_load_n(&stream->bitrate, __ATOMIC_RELAXED);
    if (flags) *flags = record_flags;
    return 1;
}

int SND_Stream_Net_SetMetadataCallback(SND_STREAM* stream, SND_METADATACALLBACK callback, void* userdata) {
    snd_error_clear_on_owner();
    if (!stream || !(stream->mode & SND_URL)) return net_fail();
    std::lock_guard<std::mutex> records(g_records);
    auto* rec = static_cast<SND_NETRECORD*>(stream->net);
    if (!rec) return net_fail();
    // The one place that holds both locks, g_records first. Code that needs both must keep this
    // order, or two threads could wait for each other.
    std::lock_guard<std::mutex> hold(g_lock);
    rec->meta_callback = callback;
    rec->meta_userdata = userdata;
    return 1;
}
