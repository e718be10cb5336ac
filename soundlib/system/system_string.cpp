/*
 * Byte-by-byte string and memory routines that allocate nothing and ignore the locale: case
 * folding covers only A to Z. Strings are read without a null check, apart from the source of the
 * field copy, and the caller must provide enough room.
 */
#include "system/system_string.h"

size_t snd_strlen(const char* text) {
    size_t n = 0;
    while (text[n]) n++;
    return n;
}

char* snd_strcpy(char* dst, const char* src) {
    char* d = dst;
    while ((*d++ = *src++) != 0) {}
    return dst;
}

// Adds no terminator when src has n or more characters, and does not zero the rest of dst.
char* snd_strncpy(char* dst, const char* src, size_t n) {
    for (size_t i = 0; i < n; i++) {
        dst[i] = src[i];
        if (!src[i]) break;
    }
    return dst;
}

// n limits the characters taken from src; the terminator comes on top.
char* snd_strncat(char* dst, const char* src, size_t n) {
    if (n == 0) return dst;
    char* d = dst + snd_strlen(dst);
    size_t i = 0;
    while (i < n && src[i]) {
        d[i] = src[i];
        i++;
    }
    d[i] = 0;
    return dst;
}

static inline int snd_fold(char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int snd_strcmp(const char* a, const char* b) {
    while (*a && *a == *b) {
        a++;
        b++;
    }
    // Compared as signed, so bytes above 127 sort before ASCII.
    return static_cast<signed char>(*a) - static_cast<signed char>(*b);
}

int snd_strncmp(const char* a, const char* b, size_t n) {
    // A count of 0 still compares one character.
    if (n == 0) n = 1;
    for (size_t i = 0;; i++) {
        if (a[i] != b[i] || !a[i] || i + 1 >= n) return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
    }
}

int snd_stricmp(const char* a, const char* b) {
    while (*a && snd_fold(*a) == snd_fold(*b)) {
        a++;
        b++;
    }
    return static_cast<signed char>(snd_fold(*a)) - static_cast<signed char>(snd_fold(*b));
}

int snd_strnicmp(const char* a, const char* b, size_t n) {
    if (n == 0) n = 1;
    for (size_t i = 0;; i++) {
        int ca = snd_fold(a[i]), cb = snd_fold(b[i]);
        if (ca != cb || !a[i] || i + 1 >= n) return static_cast<signed char>(ca) - static_cast<signed char>(cb);
    }
}

const char* snd_strstr(const char* text, const char* pattern) {
    if (!*pattern) return text;
    for (; *text; text++) {
        size_t i = 0;
        while (pattern[i] && text[i] == pattern[i]) i++;
        if (!pattern[i]) return text;
    }
    return nullptr;
}

void* snd_memmove(void* dst, const void* src, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    // Copying from the end when dst lies higher keeps overlapping source bytes from being
    // overwritten before they are read.
    if (d > s) {
        while (n--) d[n] = s[n];
    } else {
        for (size_t i = 0; i < n; i++) d[i] = s[i];
    }
    return dst;
}

void snd_strcpy_field(char* dst, size_t size, const char* src) {
    if (!size) return;
    size_t i = 0;
    if (src)
        for (; i + 1 < size && src[i]; i++) dst[i] = src[i];
    dst[i] = 0;
}
