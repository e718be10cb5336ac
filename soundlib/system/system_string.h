// The library's own string helpers over NUL-terminated byte strings. They
// keep no state and may run on any thread.
#ifndef SND_SYSTEM_STRING_H
#define SND_SYSTEM_STRING_H

#include <cstddef>

size_t snd_strlen(const char* text);
char* snd_strcpy(char* dst, const char* src);
// Copies until the terminator has been copied or n bytes were copied: no
// filling, and no terminator when n comes first.
char* snd_strncpy(char* dst, const char* src, size_t n);
// n = 0 changes nothing; else appends at most n bytes of src, then a terminator.
char* snd_strncat(char* dst, const char* src, size_t n);
int snd_strcmp(const char* a, const char* b);
// Compares at most n bytes, but always at least the first one.
int snd_strncmp(const char* a, const char* b, size_t n);
int snd_stricmp(const char* a, const char* b);
int snd_strnicmp(const char* a, const char* b, size_t n);
const char* snd_strstr(const char* text, const char* pattern);
void* snd_memmove(void* dst, const void* src, size_t n);

// Bounded copy into a fixed field of `size` bytes that always ends with a
// terminator (names of samples, sync points and drivers).
void snd_strcpy_field(char* dst, size_t size, const char* src);

#endif
