// Network sockets of the sound library: TCP connections over BSD sockets,
// each wrapped in a record with a receive ring and a send ring that one
// background thread ("SoundLib network socket thread") fills and drains for
// up to 32 sockets, so that readers only copy from memory. Also the http URL
// splitter and the base64 encoder of credentials.
#ifndef SND_SYSTEM_NET_H
#define SND_SYSTEM_NET_H

#include <atomic>
#include <cstdint>

struct SND_CRITICAL;

// Socket flags.
constexpr uint32_t SND_SOCKET_CLOSE = 0x1;      // close requested: the thread frees the socket
constexpr uint32_t SND_SOCKET_BUFFERING = 0x2;  // reads give 0 until the ring is full enough
constexpr uint32_t SND_SOCKET_ERROR = 0x4;
constexpr uint32_t SND_SOCKET_PREBUFFER = 0x10;    // first buffering: the prebuffer percent applies
constexpr uint32_t SND_SOCKET_KEEPWAITING = 0x20;  // dry reads do not buffer; line reads wait
constexpr uint32_t SND_SOCKET_PEERCLOSED = 0x40;
constexpr uint32_t SND_SOCKET_RECVROOM = 0x80;
constexpr uint32_t SND_SOCKET_SENDDATA = 0x100;
constexpr uint32_t SND_SOCKET_ABORT = 0x800;  // a line read stops at once

constexpr int SND_NET_MAXSOCKETS = 32;

struct SND_SOCKET {
    std::atomic<uint32_t> flags;
    int recv_size;
    int send_size;
    int fd;  // -1 when closed
    int prebuffer_percent;
    int rebuffer_percent;
    char* recv_base;
    char* recv_end;
    char* recv_write;
    char* recv_read;
    char* send_base;
    char* send_end;
    char* send_write;
    char* send_read;
    SND_CRITICAL* lock;  // guards both rings and the flags the thread sets
};

// Layer settings: receive ring size, prebuffer and rebuffer percents (copied
// into each socket at creation), and the time-out of connects and of line
// reads that wait for data.
void snd_net_set_buffer_properties(int size, int prebuffer_percent, int rebuffer_percent);
void snd_net_get_buffer_properties(int* size, int* prebuffer_percent, int* rebuffer_percent);
void snd_net_set_timeout(int ms);
int snd_net_get_timeout(void);

// The pending open that an abort names; a line read that meets the abort flag
// clears it, which tells the aborting caller that the open gave up.
extern std::atomic<void*> snd_net_abort_request;

// Nothing to initialise on BSD sockets: kept as the layer's start and end.
int snd_net_ot_init(void);
int snd_net_ot_close(void);
// Starts the socket thread (once); 0 when it cannot be started.
int snd_net_start(void);
// Stops and joins the thread, then frees every socket still in a slot.
int snd_net_stop(void);

// A TCP connection to host:port (any address getaddrinfo gives), made
// without blocking longer than the time-out: the descriptor, or -1.
int snd_net_connect(const char* host, int port);
int snd_net_endpoint_close(int fd);

// Wraps a connected descriptor; null when no slot is free or memory runs out
// (the descriptor stays the caller's then).
SND_SOCKET* snd_net_socket_create(int fd);
// Asks the thread to free the socket (freed at once when no thread runs).
int snd_net_socket_close(SND_SOCKET* socket);
int snd_net_socket_free(SND_SOCKET* socket);
int snd_net_socket_get_fill(SND_SOCKET* socket, int* recv_bytes, int* send_bytes);
int snd_net_socket_get_fill_percent(SND_SOCKET* socket, int* recv_percent, int* send_percent);
int snd_net_socket_prebuffer(SND_SOCKET* socket, int wait);
int snd_net_socket_read(SND_SOCKET* socket, void* buffer, int length);
int snd_net_socket_write(SND_SOCKET* socket, const void* data, int length);
int snd_net_socket_read_line(SND_SOCKET* socket, char* buffer, int size);
int snd_net_socket_printf(SND_SOCKET* socket, const char* format, ...) __attribute__((format(printf, 2, 3)));
int snd_net_socket_lock_ring(SND_SOCKET* socket, char** base, char** end, char** write, char** read);
int snd_net_socket_unlock_ring(SND_SOCKET* socket);

// Splits an http URL ("http://" or "http:\\", any case) into host, port,
// path and base64 credentials ("" when none). 1, or 0 for another scheme or
// a part that does not fit its buffer.
int snd_net_parse_url(const char* url, char* host, int host_size, char* credentials, int credentials_size, int* port,
                      char* path, int path_size);
// Standard base64 with "=" fill; a new string from the default pool, or 0.
char* snd_net_base64_encode(const char* text);

#endif
