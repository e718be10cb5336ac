// Internet streams over HTTP and ICY.
#include "snd_stream_net.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "snd_state.h"
#include "snd_stream.h"
#include "system_memory.h"
#include "system_string.h"

// Connects to HTTP and ICY servers, reads their reply headers and separates the audio bytes from
// the titles mixed into them. snd_net_request follows redirects and leaves an open socket in the
// record, while snd_net_header_line fills the record's kind, format, length and metadata spacing.
// snd_net_read_audio then uses that spacing to hand out audio alone and passes each metadata block
// to snd_net_metadata_block, which calls the user's callback. The proxy settings, last status line
// and data callback are shared by all connections and guarded by g_lock.
static const char kSndSource[] = "snd_stream_net";

namespace {

constexpr int kLineSize = 8192;
constexpr int kMaxHeaderLines = 256;  // a server that never ends its header is refused

std::mutex g_lock;  // the client's globals below
std::string g_proxy_host;
int g_proxy_port = 0;
std::string g_proxy_credentials;
std::string g_last_status;
// Tells an empty status line from no reply at all, for which the getter returns null.
bool g_last_status_set = false;
SND_DATACALLBACK g_data_callback = nullptr;
void* g_data_userdata = nullptr;

int net_fail(void) {
    snd_error_clear_on_owner();
    snd_error_set(SND_ERR_INVALID_PARAM);
    return 0;
}

// The value of a header after its prefix, leading blanks, tabs and newlines
// removed.
const char* header_value(const char* line, const char* prefix) {
    // The comparison is case-sensitive. The result points into line, so it holds only until that
    // buffer is reused; null means the prefix did not match.
    const size_t n = std::strlen(prefix);
    if (std::strncmp(line, prefix, n) != 0) return nullptr;
    const char* v = line + n;
    while (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\r') v++;
    return v;
}

bool ends_with_ogg(const char* path) {
    const size_t n = std::strlen(path);
    // The length must exceed 4, so a bare ".ogg" does not count, while "/a.OGG" does because case
    // is ignored.
    return n > 4 && snd_stricmp(path + n - 4, ".ogg") == 0;
}

// Reads one header: the status, then either the 200 headers or the location
// of a redirect. 1 for a 200, 2 for a redirect (location filled), 0 failure.
int read_reply(SND_NETRECORD* rec, SND_TAG** tags, char* location, int location_size) {
    char line[kLineSize];
    // Set for the length of the header; snd_net_request clears it once a 200 reply has been read.
    rec->socket->flags |= SND_SOCKET_KEEPWAITING;
    // A line that fills the whole buffer was cut: no server of ours sends
    // one, so the reply is refused.
    const int n = snd_net_socket_read_line(rec->socket, line, sizeof line);
    if (n <= 0 || n >= kLineSize - 1) return 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Stored before the line is parsed, so a refused reply can still be looked up. Each
        // redirect replaces the status of the one before.
        g_last_status = line;
        g_last_status_set = true;
    }
    int code = 0;
    if (!snd_net_status_line(line, &code)) return 0;
    if (code == 200) {
        for (int k = 0; k < kMaxHeaderLines; k++) {
            const int got = snd_net_socket_read_line(rec->socket, line, sizeof line);
            // A length of zero or less ends the header and the reply counts as complete; the audio
            // follows on the same socket.
            if (got <= 0) return 1;
            if (got >= kLineSize - 1) return 0;
            snd_net_header_line(rec, line, tags);
        }
        return 0;
    }
    if (code == 301 || code == 302 || code == 303 || code == 305 || code == 307) {
        for (int k = 0; k < kMaxHeaderLines; k++) {
            // Here the end of the header is a failure, because no location was found to go on to.
            if (snd_net_socket_read_line(rec->socket, line, sizeof line) <= 0) return 0;
            if (const char* v = header_value(line, "Location: ")) {
                // The rest of the header stays unread, since the caller closes this connection
                // before following the location.
                std::snprintf(location, static_cast<size_t>(location_size), "%s", v);
                return 2;
            }
        }
    }
    return 0;
}

void close_socket(SND_NETRECORD* rec) {
    if (rec->socket) snd_net_socket_close(rec->socket);
    // Cleared so that a second close does nothing: snd_net_record_free calls this again after a
    // failed request has already closed the socket.
    rec->socket = nullptr;
}

// Reports "name" with the quoted value after key in block, if any.
void report_value(SND_NETRECORD* rec, const char* block, const char* key, char* out, size_t size) {
    // Only copies the value; the callback is made by the caller. For the key StreamUrl=' and the
    // block StreamUrl='abc'; the result is abc. A missing key gives an empty string.
    out[0] = 0;
    const char* v = std::strstr(block, key);
    if (!v) return;
    v += std::strlen(key);
    const char* end = std::strchr(v, ';');
    size_t n = end ? static_cast<size_t>(end - v) : std::strlen(v);
    if (n > 0 && v[n - 1] == '\'') n--;  // the closing quote before ";"
    // The length is capped at size - 1, so a long value is cut and still ends in a zero.
    std::snprintf(out, size, "%.*s", static_cast<int>(std::min(n, size - 1)), v);
    (void)rec;
}

}  // namespace

// "ICY 200 OK" and "HTTP/1.1 200 OK" both give 200. A known protocol word with no number after it
// still returns 1 with code 0, which read_reply then refuses as neither 200 nor a redirect.
int snd_net_status_line(const char* line, int* code) {
    if (!line) return 0;
    const char* space = std::strchr(line, ' ');
    if (!space) return 0;
    const std::string word(line, static_cast<size_t>(space - line));
    if (word != "HTTP/1.0" && word != "HTTP/1.1" && word != "ICY") return 0;
    if (code) *code = std::atoi(space + 1);
    return 1;
}

void snd_net_header_line(SND_NETRECORD* rec, const char* line, SND_TAG** tags) {
    // The low 16 bits of flags hold the kind of server and the high 16 the stream's format. The
    // first header that identifies the kind sets it; later ones see it non-zero and leave it.
    const unsigned int kind = rec->flags & 0xFFFF;
    if (const char* v = header_value(line, "Content-Length:")) {
        // Text that is not a number, or a negative length, becomes 0.
        rec->content_length = std::max(0, std::atoi(v));
        if (!kind) rec->flags |= SND_NET_HTTP;
        return;
    }
    if (const char* v = header_value(line, "Content-Type:")) {
        // Only the start of the type is compared, so parameters after it do no harm. The low half
        // of flags is kept and the format half replaced.
        if (std::strncmp(v, "application/ogg", 15) == 0 || std::strncmp(v, "application/x-ogg", 17) == 0)
            rec->flags = (rec->flags & 0xFFFF) | SND_NET_OGG;
        return;
    }
    if (const char* v = header_value(line, "icy-metaint:")) {
        const int interval = std::atoi(v);
        // metaint is the number of audio bytes between metadata blocks and meta_left counts down
        // to the next one, so both start equal. 0 means the stream carries no metadata.
        rec->metaint = rec->meta_left = interval > 0 ? interval : 0;
        return;
    }
    static const char* const kIcy[] = {"icy-br",  "icy-pub", "icy-notice1", "icy-notice2", "icy-name",
                                       "icy-genre", "icy-url", "icy-irc",    "icy-icq",     "icy-aim"};
    static const char* const kIce[] = {"ice-bitrate", "ice-description", "ice-public", "ice-name",
                                       "ice-genre",   "ice-url",         "ice-irc",    "ice-icq",
                                       "ice-aim",     "ice-audio-info"};
    char prefix[32];
    for (const char* name : kIcy) {
        std::snprintf(prefix, sizeof prefix, "%s:", name);
        if (const char* v = header_value(line, prefix)) {
            // The length passed includes the terminating zero. The tag gets the name without the
            // colon that the prefix needed for matching.
            if (tags) snd_tag_add(3, name, v, static_cast<int>(std::strlen(v)) + 1, tags);
            if (!kind) rec->flags |= SND_NET_ICY;
            return;
        }
    }
    for (const char* name : kIce) {
        // Unlike the icy- names, these match only with a blank after the colon.
        std::snprintf(prefix, sizeof prefix, "%s: ", name);
        if (const char* v = header_value(line, prefix)) {
            if (tags) snd_tag_add(4, name, v, static_cast<int>(std::strlen(v)) + 1, tags);
            if (!kind) rec->flags |= SND_NET_ICECAST;
            return;
        }
    }
}

int snd_net_request(SND_NETRECORD* rec, const char* url, SND_TAG** tags) {
    char current[1024];
    // A null URL becomes an empty one, and a URL longer than 1023 characters is cut.
    std::snprintf(current, sizeof current, "%s", url ? url : "");
    // The count starts at 0 and includes the limit, so there is one first try plus
    // SND_NET_MAXREDIRECTS further ones.
    for (int redirects = 0; redirects <= SND_NET_MAXREDIRECTS; redirects++) {
        // Declared inside the loop, so a login from one URL is not carried over to the address it
        // redirects to.
        char credentials[4096];
        int port = 80;
        if (!snd_net_parse_url(current, rec->host, sizeof rec->host, credentials, sizeof credentials, &port,
                               rec->path, sizeof rec->path))
            return 0;
        std::string proxy_host, proxy_credentials;
        int proxy_port;
        {
            // The settings are copied out so that the lock is not held while connecting and
            // waiting for the server.
            std::lock_guard<std::mutex> hold(g_lock);
            proxy_host = g_proxy_host;
            proxy_port = g_proxy_port;
            proxy_credentials = g_proxy_credentials;
        }
        const bool proxy = !proxy_host.empty();
        // A proxy port of 0, as left by a setting such as "host:", falls back to the port of the
        // URL.
        const int fd = proxy ? snd_net_connect(proxy_host.c_str(), proxy_port ? proxy_port : port)
                             : snd_net_connect(rec->host, port);
        if (fd < 0) return 0;
        rec->socket = snd_net_socket_create(fd);
        if (!rec->socket) {
            // The socket record was not made, so nothing else owns the descriptor and it has to be
            // closed here.
            snd_net_endpoint_close(fd);
            return 0;
        }
        SND_SOCKET* s = rec->socket;
        // A proxy needs the whole URL to know where to forward the request; a direct server gets
        // only the path.
        snd_net_socket_printf(s, "GET %s HTTP/1.1\r\n", proxy ? current : rec->path);
        snd_net_socket_printf(s, "Host: %s\r\n", rec->host);
        snd_net_socket_printf(s, "User-Agent: SoundLib/%.2f\r\n", 3.75);
        // Asks the server to mix titles into the audio; it answers with icy-metaint when it does.
        snd_net_socket_printf(s, "Icy-MetaData:1\r\n");
        if (!proxy_credentials.empty())
            snd_net_socket_printf(s, "Proxy-Authorization: Basic %s\r\n", proxy_credentials.c_str());
        if (credentials[0]) snd_net_socket_printf(s, "Authorization: Basic %s\r\n", credentials);
        snd_net_socket_printf(s, "Connection: close\r\n\r\n");
        // The location is copied out before the connection and its record
        // go: the next try reads it from here.
        char location[1024];
        const int result = read_reply(rec, tags, location, sizeof location);
        if (result == 1) {
            rec->socket->flags &= ~SND_SOCKET_KEEPWAITING;
            // The .ogg ending is tested after the headers, so it overrides the format they gave. A
            // stream with no format by then is taken as MPEG.
            if (ends_with_ogg(rec->path)) rec->flags = (rec->flags & 0xFFFF) | SND_NET_OGG;
            if (!(rec->flags & 0xFFFF0000u)) rec->flags |= SND_NET_MPEG;
            return 1;
        }
        // Whatever the result was, other than success, the socket is closed before a new try or a
        // return, so a failed request leaves none in the record.
        close_socket(rec);
        if (result != 2) return 0;
        std::snprintf(current, sizeof current, "%s", location);
    }
    return 0;  // more than 16 redirects
}

void snd_net_metadata_block(SND_NETRECORD* rec, const char* block) {
    if (!rec || !block || !rec->meta_callback) return;
    char value[SND_NET_METASIZE];
    if (std::strstr(block, "StreamTitle='")) {
        report_value(rec, block, "StreamTitle='", value, sizeof value);
        // StreamTitle='A - B - C'; splits at the first separator into artist A and title B - C. A
        // title without " - " is not reported at all.
        char* dash = std::strstr(value, " - ");
        if (dash) {
            *dash = 0;
            // The names and values passed to the callback are local arrays, so the callback must
            // copy what it wants to keep.
            char artist[] = "ARTIST", title[] = "TITLE";
            rec->meta_callback(artist, value, rec->meta_userdata);
            rec->meta_callback(title, dash + 3, rec->meta_userdata);
        }
    }
    if (std::strstr(block, "StreamUrl='")) {
        report_value(rec, block, "StreamUrl='", value, sizeof value);
        char name[] = "StreamUrl";
        rec->meta_callback(name, value, rec->meta_userdata);
    }
}

// Returns the number of audio bytes stored, which may be fewer than asked, or -1 without a socket.
// Without metadata the socket's own result is returned; with it, a read that fails at once gives
// 0. rec->total counts audio only.
int snd_net_read_audio(SND_NETRECORD* rec, void* buffer, int length) {
    if (!rec || !rec->socket) return -1;
    if (rec->metaint <= 0) {
        const int got = snd_net_socket_read(rec->socket, buffer, length);
        if (got > 0) rec->total += got;
        return got;
    }
    char* out = static_cast<char*>(buffer);
    int done = 0;
    // Each pass does one of three things: read audio up to the next block, read the block's length
    // byte, or read part of the block. The progress is kept in the record, so a block cut off by a
    // short read resumes on the next call.
    while (done < length) {
        if (rec->meta_left > 0) {
            // The read is limited to meta_left, so metadata bytes cannot end up in the audio
            // buffer.
            const int got = snd_net_socket_read(rec->socket, out ? out + done : nullptr,
                                                std::min(length - done, rec->meta_left));
            if (got <= 0) break;
            done += got;
            rec->meta_left -= got;
            rec->total += got;
            continue;
        }
        if (rec->meta_length == 0) {
            unsigned char l;
            if (snd_net_socket_read(rec->socket, &l, 1) != 1) break;
            // The byte counts units of 16, so 3 means 48 bytes and 255 the largest block, 4080
            // bytes, which rec->meta has to be able to hold.
            rec->meta_length = l * 16;
            rec->meta_got = 0;
            std::memset(rec->meta, 0, sizeof rec->meta);
            // A zero length means there is nothing new to report, and the count to the next block
            // starts again.
            if (rec->meta_length == 0) {
                rec->meta_left = rec->metaint;
                continue;
            }
        }
        const int got = snd_net_socket_read(rec->socket, rec->meta + rec->meta_got, rec->meta_length - rec->meta_got);
        if (got <= 0) break;
        rec->meta_got += got;
        if (rec->meta_got == rec->meta_length) {
            // The block is searched as a string, so a final zero is forced even when the text
            // fills the buffer.
            rec->meta[SND_NET_METASIZE - 1] = 0;
            snd_net_metadata_block(rec, rec->meta);
            rec->meta_length = 0;
            rec->meta_left = rec->metaint;
        }
    }
    return done;
}

void snd_net_record_free(SND_NETRECORD* rec) {
    if (!rec) return;
    close_socket(rec);
    SND_MEM_FREE(rec);
}

// Resets the proxy and the last status before the network is stopped. The lock is released first,
// so it is not held during the two calls that follow.
void snd_net_client_shutdown(void) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_proxy_host.clear();
        g_proxy_credentials.clear();
        g_proxy_port = 0;
        g_last_status.clear();
        g_last_status_set = false;
    }
    snd_net_stop();
    snd_net_ot_close();
}

// Placeholder: the MPEG and Ogg Vorbis decoders over the socket are not
// joined to the stream core yet; until they are, a URL stream reads its
// reply header (so status, redirects and proxy work) and then fails to open.
int snd_net_open(SND_STREAM*, const char* url, SND_STREAM_FORMAT*) {
    // The network is started on the first open rather than with the library, and a failure is
    // reported as a start-up error.
    if (!snd_net_ot_init() || !snd_net_start()) {
        snd_error_set(SND_ERR_INIT);
        return 0;
    }
    auto* rec = static_cast<SND_NETRECORD*>(SND_MEM_CALLOC(sizeof(SND_NETRECORD)));
    if (!rec) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    rec->state = 1;
    SND_TAG* tags = nullptr;
    // The result is not tested because both outcomes go the same way. The status line stays
    // readable afterwards, while the tags and the record are freed here.
    snd_net_request(rec, url, &tags);
    snd_tag_free_all(&tags);
    snd_net_record_free(rec);
    snd_error_set(SND_ERR_FILE_FORMAT);
    return 0;
}

// Placeholder: aborts a connection that a non-blocking open has not finished.
int snd_net_abort(SND_STREAM*) {
    snd_error_set(SND_ERR_INVALID_PARAM);
    return 0;
}

// "user:pw@host:8080" gives the credentials user:pw in base64, the host "host" and port 8080;
// without a port it is 80. The lock is held throughout, so a request cannot copy a half-changed
// setting.
int SND_Stream_Net_SetProxy(const char* proxy) {
    snd_error_clear_on_owner();
    std::lock_guard<std::mutex> hold(g_lock);
    g_proxy_host.clear();
    g_proxy_credentials.clear();
    g_proxy_port = 0;
    // The old settings are already cleared, so a null or empty string turns the proxy off.
    if (!proxy || !*proxy) return 1;
    std::string text(proxy);
    // The login is cut off before the colon is looked for, because the login contains a colon of
    // its own.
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
    // Both percentages run from 1 to 99. One bad value refuses the call, and none of the three is
    // then passed on.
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
    // Function and user data change under one lock, so that they stay a matching pair.
    g_data_callback = callback;
    g_data_userdata = userdata;
    return 1;
}

// The text belongs to the library and may change with the next reply or at shutdown, so a caller
// that needs it longer has to copy it. Null means no reply has been read yet.
const char* SND_Stream_Net_GetLastServerStatus(void) {
    snd_error_clear_on_owner();
    std::lock_guard<std::mutex> hold(g_lock);
    return g_last_status_set ? g_last_status.c_str() : nullptr;
}

// Placeholder: without the decoders over the socket no URL stream is ever
// open, so there is no status to give.
int SND_Stream_Net_GetStatus(SND_STREAM*, int*, int*, int*, unsigned int*) { return net_fail(); }
int SND_Stream_Net_SetMetadataCallback(SND_STREAM*, SND_METADATACALLBACK, void*) { return net_fail(); }
