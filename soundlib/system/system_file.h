// One buffered file handle for every loader and stream, whatever the source:
// a disk file read through stdio, a disk file read through a 2048-byte buffer,
// a memory image, or the user's own file callbacks. A sub-file window (a base
// added to absolute seeks and a last readable byte) lets a sound packed inside
// a bank be read as a file of its own.
//
// Positions are absolute byte offsets in the source; tell and the window work
// relative to the base. Files of 2 GiB or more are refused.
#ifndef SND_SYSTEM_FILE_H
#define SND_SYSTEM_FILE_H

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "snd.h"

// Kinds (bits 0-3 of the mode) and the swap bit.
constexpr unsigned int SND_FILE_STDIO = 0;
constexpr unsigned int SND_FILE_MEMORY = 1;
constexpr unsigned int SND_FILE_USER = 2;
constexpr unsigned int SND_FILE_BUFFERED = 3;
constexpr unsigned int SND_FILE_KIND_MASK = 0xF;
constexpr unsigned int SND_FILE_SWAP = 0x10;  // swap 2- and 4-byte elements on read

constexpr int SND_FILE_BUFFER_BYTES = 2048;

struct SND_FILE {
    unsigned int mode;
    FILE* stdio;
    unsigned char* data;  // memory image, or the read buffer of a buffered file
    int position;         // absolute byte position of the source
    void* user_handle;
    int length;                    // total length in bytes
    int buffer_offset;             // buffered: next byte to take from the read buffer
    int buffer_empty;              // buffered: refill before use
    int buffer_valid;              // buffered: bytes the last refill delivered
    std::atomic<int> synchronous;  // 0: reads and seeks go to the reader thread
    int caller_position;           // the absolute position as the caller sees it
    std::atomic<int> pending;      // queued requests not yet done
    int error;                     // 1 after a read failed
    int base;                      // sub-file start (absolute)
    int limit;                     // last readable absolute byte, -1 for none
};

// Opens `name` (a path, or the image itself for memory files) as the kind in
// the low bits of `mode`; `length` is the size of a memory image. Null on
// failure (error 12 when memory runs out).
SND_FILE* snd_file_open(const void* name, unsigned int mode, int length);
void snd_file_close(SND_FILE* file);
// Reads `count` elements of `size` bytes; returns the bytes read or -1.
int snd_file_read(void* buffer, int size, int count, SND_FILE* file);
int snd_file_read16(SND_FILE* file);
int snd_file_read8(SND_FILE* file);
// whence 0 set (from the base), 1 current, 2 end (of the window); returns the
// new absolute position or -1.
int snd_file_seek(SND_FILE* file, int offset, int whence);
int snd_file_tell(SND_FILE* file);
void snd_file_set_base(SND_FILE* file, int base);
void snd_file_set_limit(SND_FILE* file, int last_byte);
// The window's size in bytes from its base (to the limit or the end).
int snd_file_window_size(SND_FILE* file);
// 1 when exactly `bytes` bytes were read into `buffer`.
int snd_file_read_exact(SND_FILE* file, void* buffer, int bytes);

// User file callbacks (all five or none).
int snd_file_user_callbacks_set(void);

// Queued mode: `synchronous` 0 sends this file's reads and seeks to the
// "SoundLib async FILE thread" (started on first use); 1 runs them at once.
void snd_file_set_async(SND_FILE* file, int synchronous);
void snd_file_cancel(SND_FILE* file);
void snd_file_wait(SND_FILE* file);
// Stops the reader thread when it runs (SND_Close).
void snd_file_async_shutdown(void);
int snd_file_async_running(void);

// Little- and big-endian fields of headers.
inline uint16_t snd_get_u16le(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t snd_get_u32le(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t snd_get_u16be(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t snd_get_u32be(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

#endif
