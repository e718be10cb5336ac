/*
 * Moves the bytes of TCP connections between the kernel and per-socket memory rings, so that
 * callers never wait in a socket call to read or write. A caller connects, wraps the descriptor in
 * a socket, and the socket is published in a slot table; the background thread walks that table,
 * receives into one ring and sends from the other. Each socket's lock covers its ring pointers,
 * while atomic flags carry close requests, failures and buffering state between owner and thread.
 * Once the thread runs, an owner gives a socket up by setting a flag, and the thread does the
 * freeing.
 */
#include "system/system_net.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "system/system_memory.h"
#include "system/system_string.h"
#include "system/system_thread.h"

static const char kSndSource[] = "system_net";

std::atomic<void*> snd_net_abort_request{nullptr};

namespace {

std::atomic<int> g_recv_size{64000};
std::atomic<int> g_prebuffer{95};
std::atomic<int> g_rebuffer{95};
constexpr int kSendSize = 8192;
constexpr int kMaxLineBytes = 65536;  // bytes one line read takes at most
// Read afresh by every connect and on each idle round of a line read, so a change also reaches
// sockets that already exist, unlike the buffer settings above.
std::atomic<int> g_timeout{5000};

std::atomic<bool> g_running{false};
std::atomic<bool> g_quit{false};
SND_THREAD* g_thread = nullptr;
// A non-null slot is a socket the thread serves. Creation fills a slot by compare-and-swap, so no
// lock guards the table.
std::atomic<SND_SOCKET*> g_slots[SND_NET_MAXSOCKETS];

// Owner and thread change different bits of the same word at the same time; an atomic
// read-modify-write keeps either side from losing the other's bit.
void set_flags(SND_SOCKET* s, uint32_t f) { s->flags.fetch_or(f); }
void clear_flags(SND_SOCKET* s, uint32_t f) { s->flags.fetch_and(~f); }

// Equal pointers mean an empty ring, so writers must leave one byte unused. With base 0, end 100,
// read 90 and write 10, the fill is 10 + 10 = 20.
int ring_fill(const char* base, const char* end, const char* write, const char* read) {
    if (write >= read) return static_cast<int>(write - read);
    return static_cast<int>((end - read) + (write - base));
}
int recv_fill(const SND_SOCKET* s) { return ring_fill(s->recv_base, s->recv_end, s->recv_write, s->recv_read); }
int send_fill(const SND_SOCKET* s) { return ring_fill(s->send_base, s->send_end, s->send_write, s->send_read); }
int recv_percent(const SND_SOCKET* s) {
    // Widened to 64 bits because the fill times 100 would overflow an int for rings above about 21
    // MB.
    return static_cast<int>(static_cast<int64_t>(recv_fill(s)) * 100 / s->recv_size);
}

// One pass over the sockets: buffering thresholds and what each wants.
void receive(SND_SOCKET* s) {
    snd_crit_enter(s->lock);
    // Contiguous room at write; a full ring never makes write equal read.
    int room;
    // With base 0, end 100, read 0 and write 90 the room is 9: a tenth byte would wrap write onto
    // read and the ring would look empty. With read 20 and write 10 it is 9 for the same reason.
    if (s->recv_write < s->recv_read)
        room = static_cast<int>(s->recv_read - s->recv_write) - 1;
    else
        room = static_cast<int>(s->recv_end - s->recv_write) - (s->recv_read == s->recv_base ? 1 : 0);
    if (room > 0) {
        // MSG_DONTWAIT keeps the call from blocking while the lock is held, which would stall the
        // readers. Only the run up to the ring's end is filled; the part after the wrap waits for
        // a later pass.
        const ssize_t got = recv(s->fd, s->recv_write, static_cast<size_t>(room), MSG_DONTWAIT);
        if (got > 0) {
            s->recv_write += got;
            if (s->recv_write >= s->recv_end) s->recv_write = s->recv_base;
        } else if (got == 0) {
            // A stream socket gives 0 when the peer has ended its side. The bytes already in the
            // ring stay readable.
            set_flags(s, SND_SOCKET_PEERCLOSED);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            set_flags(s, errno == ECONNRESET ? SND_SOCKET_PEERCLOSED : SND_SOCKET_ERROR);
        }
    }
    snd_crit_leave(s->lock);
}

// Sends one contiguous run from the send ring. A partial send advances read by what the kernel
// took, and the rest goes out in later passes.
void transmit(SND_SOCKET* s) {
    snd_crit_enter(s->lock);
    const char* stop = s->send_write >= s->send_read ? s->send_write : s->send_end;
    const size_t n = static_cast<size_t>(stop - s->send_read);
    if (n > 0) {
        // Without MSG_NOSIGNAL, sending on a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default; with it the call fails with EPIPE, handled below.
        const ssize_t sent = send(s->fd, s->send_read, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            s->send_read += sent;
            if (s->send_read >= s->send_end) s->send_read = s->send_base;
        } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            set_flags(s, errno == EPIPE || errno == ECONNRESET ? SND_SOCKET_PEERCLOSED : SND_SOCKET_ERROR);
        }
    }
    snd_crit_leave(s->lock);
}

// Each pass first scans the slots, then polls the sockets that want something. Sockets are freed
// only during the scan, so the pointers gathered in owners stay valid through the poll and the
// transfers that follow it.
int socket_thread(void*) {
    while (!g_quit.load()) {
        pollfd fds[SND_NET_MAXSOCKETS];
        SND_SOCKET* owners[SND_NET_MAXSOCKETS];
        int n = 0;
        for (auto& slot : g_slots) {
            SND_SOCKET* s = slot.load();
            if (!s) continue;
            const uint32_t f = s->flags.load();
            // A close request wins over everything: a socket that failed is
            // still freed once its owner lets it go.
            if (f & SND_SOCKET_CLOSE) {
                // The slot is emptied before the free, so that the table never holds a dead
                // pointer.
                slot.store(nullptr);
                snd_net_socket_free(s);
                continue;
            }
            // Nothing here clears these two flags again, so such a socket is no longer polled.
            // Ending its buffering lets reads hand out what is left in the ring instead of giving
            // 0.
            if (f & (SND_SOCKET_ERROR | SND_SOCKET_PEERCLOSED)) {
                clear_flags(s, SND_SOCKET_BUFFERING | SND_SOCKET_PREBUFFER);
                continue;
            }
            snd_crit_enter(s->lock);
            if (f & SND_SOCKET_BUFFERING) {
                // With a 64000-byte ring and a threshold of 95, buffering ends once 60800 bytes
                // are in.
                const int threshold = (f & SND_SOCKET_PREBUFFER) ? s->prebuffer_percent : s->rebuffer_percent;
                if (recv_percent(s) >= threshold) clear_flags(s, SND_SOCKET_BUFFERING | SND_SOCKET_PREBUFFER);
            }
            // These two bits are worked out anew in every pass and describe the rings as they were
            // at the last scan.
            clear_flags(s, SND_SOCKET_RECVROOM | SND_SOCKET_SENDDATA);
            short events = 0;
            // Above 98 percent the socket is not polled for input: data waiting in the kernel
            // would make poll return at once, again and again, for a ring with next to no room.
            if (recv_percent(s) <= 98) {
                set_flags(s, SND_SOCKET_RECVROOM);
                events |= POLLIN;
            }
            if (send_fill(s) > 0) {
                set_flags(s, SND_SOCKET_SENDDATA);
                events |= POLLOUT;
            }
            snd_crit_leave(s->lock);
            if (events) {
                fds[n] = {s->fd, events, 0};
                owners[n++] = s;
            }
        }
        if (n == 0) {
            // With nothing to poll there is no wait below, so this sleep keeps the loop from
            // spinning.
            snd_sleep(5);
            continue;
        }
        // Waits for data or room for at most 5 ms, so that close requests
        // and the quit request are seen soon.
        if (poll(fds, static_cast<nfds_t>(n), 5) <= 0) continue;
        for (int k = 0; k < n; k++) {
            // poll reports POLLHUP and POLLERR unasked. They go through receive, where the result
            // of recv turns them into a flag on the socket.
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) receive(owners[k]);
            if (fds[k].revents & POLLOUT) transmit(owners[k]);
        }
    }
    return 0;
}

}  // namespace

void snd_net_set_buffer_properties(int size, int prebuffer_percent, int rebuffer_percent) {
    g_recv_size = size;
    g_prebuffer = prebuffer_percent;
    g_rebuffer = rebuffer_percent;
}

void snd_net_get_buffer_properties(int* size, int* prebuffer_percent, int* rebuffer_percent) {
    if (size) *size = g_recv_size;
    if (prebuffer_percent) *prebuffer_percent = g_prebuffer;
    if (rebuffer_percent) *rebuffer_percent = g_rebuffer;
}

void snd_net_set_timeout(int ms) { g_timeout = ms; }
int snd_net_get_timeout(void) { return g_timeout; }

int snd_net_ot_init(void) { return 1; }
int snd_net_ot_close(void) { return 1; }

int snd_net_start(void) {
    if (g_running) return 1;
    g_quit = false;  // the slots are empty, or hold sockets made before the start
    g_thread = snd_thread_create("SoundLib network socket thread", socket_thread, nullptr, 0, 8192);
    if (!g_thread) return 0;
    g_running = true;
    return 1;
}

// The thread notices the quit request after at most one short wait. Sockets still in a slot are
// freed here, so their owners must not use those pointers afterwards.
int snd_net_stop(void) {
    if (!g_running) return 1;
    g_quit = true;
    snd_thread_terminate(g_thread);  // joined before any socket is freed
    g_thread = nullptr;
    for (auto& slot : g_slots) {
        if (SND_SOCKET* s = slot.exchange(nullptr)) snd_net_socket_free(s);
    }
    g_running = false;
    return 1;
}

// Tries the resolved addresses in order until one connects. Each attempt gets the full time-out of
// its own, and the name lookup comes on top of that.
int snd_net_connect(const char* host, int port) {
    if (!host || !*host || port <= 0 || port > 65535) return -1;
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0) return -1;
    int fd = -1;
    // A negative time-out would make poll wait forever, and zero would not wait at all, so both
    // fall back to 5 seconds.
    const int timeout = g_timeout > 0 ? g_timeout.load() : 5000;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Non-blocking mode makes connect return at once so that poll can bound the wait. The
        // descriptor is returned in this mode.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        int ok = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            // A socket turns writable when a connect fails as well as when it succeeds; SO_ERROR
            // tells the two apart.
            ok = poll(&p, 1, timeout) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (!ok) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    return fd;
}

int snd_net_endpoint_close(int fd) { return fd >= 0 && close(fd) == 0 ? 0 : -1; }

// Builds the record completely before publishing it, since the thread may use it the moment it is
// in a slot. On success the socket owns the descriptor and closes it when freed.
SND_SOCKET* snd_net_socket_create(int fd) {
    auto* s = static_cast<SND_SOCKET*>(SND_MEM_CALLOC(sizeof(SND_SOCKET)));
    if (!s) return nullptr;
    // The record is raw memory, so the atomic is constructed in place; the free routine runs its
    // destructor to match.
    new (&s->flags) std::atomic<uint32_t>(0);
    // Held at -1 until the rings and lock exist, so that freeing a half-built socket does not
    // close the caller's descriptor.
    s->fd = -1;
    s->recv_size = g_recv_size;
    s->send_size = kSendSize;
    s->prebuffer_percent = g_prebuffer;
    s->rebuffer_percent = g_rebuffer;
    s->recv_base = static_cast<char*>(SND_MEM_ALLOC(s->recv_size));
    s->send_base = static_cast<char*>(SND_MEM_ALLOC(s->send_size));
    s->lock = snd_crit_create();
    if (!s->recv_base || !s->send_base || !s->lock) {
        snd_net_socket_free(s);
        return nullptr;
    }
    s->recv_end = s->recv_base + s->recv_size;
    s->recv_write = s->recv_read = s->recv_base;
    s->send_end = s->send_base + s->send_size;
    s->send_write = s->send_read = s->send_base;
    s->fd = fd;  // set before the slot publishes the socket to the thread
    for (auto& slot : g_slots) {
        // Reset for each slot, because a failed exchange writes the slot's current value into it.
        SND_SOCKET* expected = nullptr;
        if (slot.compare_exchange_strong(expected, s)) return s;
    }
    // Every slot is taken: a socket that the thread would never serve is
    // refused rather than handed out.
    s->fd = -1;  // the descriptor stays the caller's
    snd_net_socket_free(s);
    return nullptr;
}

// The pointer is dead to the caller after this call, whichever way it goes. Without the thread,
// the socket is first taken out of its slot, so that a later start does not find it there.
int snd_net_socket_close(SND_SOCKET* s) {
    if (!s) return 0;
    if (!g_running) {
        for (auto& slot : g_slots) {
            SND_SOCKET* expected = s;
            slot.compare_exchange_strong(expected, nullptr);
        }
        return snd_net_socket_free(s);
    }
    set_flags(s, SND_SOCKET_CLOSE);
    return 1;
}

// Frees at once and does not touch the slot table, so the socket must already be out of it and no
// other thread may be using it.
int snd_net_socket_free(SND_SOCKET* s) {
    if (!s) return 0;
    if (s->fd >= 0) snd_net_endpoint_close(s->fd);
    SND_MEM_FREE(s->recv_base);
    SND_MEM_FREE(s->send_base);
    if (s->lock) snd_crit_delete(s->lock);
    s->flags.~atomic();
    SND_MEM_FREE(s);
    return 1;
}

int snd_net_socket_get_fill(SND_SOCKET* s, int* recv_bytes, int* send_bytes) {
    if (recv_bytes) *recv_bytes = 0;
    if (send_bytes) *send_bytes = 0;
    if (!s || (s->flags & SND_SOCKET_CLOSE)) return 0;
    snd_crit_enter(s->lock);
    if (recv_bytes) *recv_bytes = recv_fill(s);
    if (send_bytes) *send_bytes = send_fill(s);
    snd_crit_leave(s->lock);
    return 1;
}

int snd_net_socket_get_fill_percent(SND_SOCKET* s, int* recv_percent_out, int* send_percent_out) {
    int r = 0, w = 0;
    const int ok = snd_net_socket_get_fill(s, &r, &w);
    // ok is 0 for a null socket, and then its size is not read.
    if (recv_percent_out) *recv_percent_out = ok ? static_cast<int>(int64_t{r} * 100 / s->recv_size) : 0;
    if (send_percent_out) *send_percent_out = ok ? static_cast<int>(int64_t{w} * 100 / s->send_size) : 0;
    return ok;
}

// Starts the first buffering phase. Without wait it returns at once and the thread ends the phase;
// with wait it checks every 10 ms for up to 10000 rounds, about 100 seconds, and gives 0 if the
// ring has not filled by then.
int snd_net_socket_prebuffer(SND_SOCKET* s, int wait) {
    if (!s || (s->flags & SND_SOCKET_BUFFERING)) return 0;
    set_flags(s, SND_SOCKET_BUFFERING | SND_SOCKET_PREBUFFER);
    if (!wait) return 1;
    int result = 0;
    for (int round = 0; round < 10000; round++) {
        const uint32_t f = s->flags;
        if (!(f & SND_SOCKET_BUFFERING)) {
            result = 1;
            break;
        }
        if (f & SND_SOCKET_ERROR) {
            clear_flags(s, SND_SOCKET_BUFFERING);
            return 0;
        }
        int percent = 0;
        snd_net_socket_get_fill_percent(s, &percent, nullptr);
        if (percent >= s->prebuffer_percent) {
            result = 1;
            break;
        }
        snd_sleep(10);
    }
    clear_flags(s, SND_SOCKET_BUFFERING | SND_SOCKET_PREBUFFER);
    return result;
}

// Copies what the ring holds, up to length, without waiting. A null buffer skips the bytes
// instead. 0 means nothing for now, -1 a null socket or one being closed.
int snd_net_socket_read(SND_SOCKET* s, void* buffer, int length) {
    if (!s || (s->flags & SND_SOCKET_CLOSE)) return -1;
    if (s->flags & SND_SOCKET_BUFFERING) return 0;
    if (length <= 0) return 0;
    snd_crit_enter(s->lock);
    char* out = static_cast<char*>(buffer);
    int copied = 0;
    while (copied < length && s->recv_read != s->recv_write) {
        // Takes one contiguous run per round. A read of 100 bytes with 30 left before the ring's
        // end copies 30, wraps, then copies 70.
        const char* stop = s->recv_write > s->recv_read ? s->recv_write : s->recv_end;
        const int n = std::min(length - copied, static_cast<int>(stop - s->recv_read));
        if (out) std::memcpy(out + copied, s->recv_read, static_cast<size_t>(n));
        copied += n;
        s->recv_read += n;
        if (s->recv_read >= s->recv_end) s->recv_read = s->recv_base;
    }
    // Drained: wait for the ring to refill, unless the connection is over
    // (then what is left is all there will be).
    const uint32_t f = s->flags;
    if (copied < length && !(f & (SND_SOCKET_KEEPWAITING | SND_SOCKET_PEERCLOSED | SND_SOCKET_ERROR))) {
        // Dropping the prebuffer flag first makes the thread apply the rebuffer percent to this
        // phase.
        clear_flags(s, SND_SOCKET_PREBUFFER);
        set_flags(s, SND_SOCKET_BUFFERING);
    }
    snd_crit_leave(s->lock);
    return copied;
}

// Queues bytes for the thread to send and returns how many fitted, which may be fewer than asked.
// An empty 8192-byte ring takes 8191.
int snd_net_socket_write(SND_SOCKET* s, const void* data, int length) {
    if (!s || (s->flags & SND_SOCKET_CLOSE)) return -1;
    if (!data || length <= 0) return 0;
    snd_crit_enter(s->lock);
    // Never more than the free space: unsent bytes are never overwritten.
    const int space = s->send_size - 1 - send_fill(s);
    const int total = std::min(length, space);
    const char* in = static_cast<const char*>(data);
    int written = 0;
    while (written < total) {
        const int n = std::min(total - written, static_cast<int>(s->send_end - s->send_write));
        std::memcpy(s->send_write, in + written, static_cast<size_t>(n));
        written += n;
        s->send_write += n;
        if (s->send_write >= s->send_end) s->send_write = s->send_base;
    }
    snd_crit_leave(s->lock);
    return written;
}

// Gives the number of characters stored, without line end or terminator. An empty line also gives
// 0, as does a connection that ends before a byte arrives, so the count alone does not tell them
// apart.
int snd_net_socket_read_line(SND_SOCKET* s, char* buffer, int size) {
    if (!buffer || size < 1) return 0;
    int n = 0;
    int taken = 0;
    uint32_t waited_since = snd_time_ms();
    // The rest of a line longer than the buffer is read and dropped, so that
    // the next read starts at the next line; an endless line ends anyway.
    while (taken < kMaxLineBytes) {
        char c;
        const int got = snd_net_socket_read(s, &c, 1);
        if (got == 1) {
            taken++;
            waited_since = snd_time_ms();
            if (c == '\n') break;
            // One place stays reserved for the terminator: with size 4, "abcdef" is stored as
            // "abc".
            if (c != '\r' && n < size - 1) buffer[n++] = c;
            continue;
        }
        const uint32_t f = s ? s->flags.load() : SND_SOCKET_ERROR;
        if (f & SND_SOCKET_ABORT) {
            snd_net_abort_request.store(nullptr);
            break;
        }
        // Nothing more will come: a closed or failed connection, or a
        // server that stays silent past the time-out.
        if (got < 0 || (f & (SND_SOCKET_PEERCLOSED | SND_SOCKET_ERROR))) break;
        if (!(f & SND_SOCKET_KEEPWAITING)) break;
        // Counted from the last byte received, not from the start of the line. The unsigned
        // subtraction stays right when the millisecond clock wraps.
        if (static_cast<int32_t>(snd_time_ms() - waited_since) >= g_timeout) break;
        snd_sleep(10);
    }
    buffer[n] = 0;
    return n;
}

// Formats into 1024 bytes, so text past 1023 characters is cut. The result is the count queued,
// which a nearly full send ring can make smaller still.
int snd_net_socket_printf(SND_SOCKET* s, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return 0;
    return snd_net_socket_write(s, text, static_cast<int>(std::strlen(text)));
}

// On 1 the lock is still held, and the caller must call the unlock function soon, as the thread
// stalls on this socket meanwhile. On 0 no lock was taken and unlock must not be called. The
// pointers given are copies: changing them does not move the ring.
int snd_net_socket_lock_ring(SND_SOCKET* s, char** base, char** end, char** write, char** read) {
    if (!s || (s->flags & (SND_SOCKET_ERROR | SND_SOCKET_CLOSE))) return 0;
    snd_crit_enter(s->lock);
    if (base) *base = s->recv_base;
    if (end) *end = s->recv_end;
    if (write) *write = s->recv_write;
    if (read) *read = s->recv_read;
    return 1;
}

int snd_net_socket_unlock_ring(SND_SOCKET* s) {
    if (s) snd_crit_leave(s->lock);
    return 1;
}

int snd_net_parse_url(const char* url, char* host, int host_size, char* credentials, int credentials_size, int* port,
                      char* path, int path_size) {
    if (credentials && credentials_size > 0) credentials[0] = 0;
    if (!url || !host || host_size < 1 || !path || path_size < 2) return 0;
    if (snd_strnicmp(url, "http://", 7) != 0 && snd_strnicmp(url, "http:\\\\", 7) != 0) return 0;
    const char* p = url + 7;
    const char* slash = std::strchr(p, '/');
    const char* at = std::strchr(p, '@');
    const char* user = nullptr;
    size_t user_len = 0;
    // An "@" after the first slash belongs to the path and does not mark a user part.
    if (at && (!slash || at < slash)) {
        user = p;
        user_len = static_cast<size_t>(at - p);
        p = at + 1;
    }
    const size_t host_len = std::strcspn(p, ":/");
    if (host_len >= static_cast<size_t>(host_size)) return 0;
    std::memcpy(host, p, host_len);
    host[host_len] = 0;
    p += host_len;
    int port_value = 80;
    // Without a colon the port stays 80. A colon with no digits gives 0, which snd_net_connect
    // refuses.
    if (*p == ':') {
        char digits[257];
        int k = 0;
        for (p++; *p >= '0' && *p <= '9'; p++)
            if (k < 256) digits[k++] = *p;
        digits[k] = 0;
        port_value = std::atoi(digits);
    }
    if (port) *port = port_value;
    size_t rest = std::strlen(p);
    while (rest > 0 && (p[rest - 1] == ' ' || p[rest - 1] == '\t' || p[rest - 1] == '\r' || p[rest - 1] == '\n'))
        rest--;
    // A URL that stops after the host or port asks for the root path.
    if (rest == 0) {
        std::snprintf(path, static_cast<size_t>(path_size), "/");
    } else {
        if (rest >= static_cast<size_t>(path_size)) return 0;
        std::memcpy(path, p, rest);
        path[rest] = 0;
    }
    if (user && credentials && credentials_size > 0) {
        char plain[4096];
        std::snprintf(plain, sizeof plain, "%.*s", static_cast<int>(std::min(user_len, sizeof plain - 1)), user);
        if (char* encoded = snd_net_base64_encode(plain)) {
            std::snprintf(credentials, static_cast<size_t>(credentials_size), "%s", encoded);
            SND_MEM_FREE(encoded);
        }
    }
    return 1;
}

// Turns each 3 bytes into 4 characters of 6 bits, padding a short last group: "M" becomes "TQ==".
// The caller releases the result with SND_MEM_FREE.
char* snd_net_base64_encode(const char* text) {
    if (!text) return nullptr;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t len = std::strlen(text);
    const size_t out_len = (len + 2) / 3 * 4;
    auto* out = static_cast<char*>(SND_MEM_ALLOC(static_cast<int>(out_len + 1)));
    if (!out) return nullptr;
    // Read as unsigned, since a byte above 127 would otherwise be sign-extended and spoil the
    // neighbouring bits of the group.
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    size_t o = 0;
    for (size_t i = 0; i < len; i += 3) {
        const uint32_t b0 = in[i];
        const uint32_t b1 = i + 1 < len ? in[i + 1] : 0;
        const uint32_t b2 = i + 2 < len ? in[i + 2] : 0;
        const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = i + 1 < len ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < len ? kAlphabet[v & 63] : '=';
    }
    out[o] = 0;
    return out;
}
