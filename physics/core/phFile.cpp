/*
 * Opens, closes and prints to one stream; Open goes through Close first, and Close nulls the
 * handle, so a repeated Close does nothing.
 */
#include "core/phFile.h"

#include <cstdarg>

phFile::phFile(const char* path, const char* mode, char* buffer, std::size_t bufferSize) : m_handle(nullptr) {
    // setvbuf must come before any other operation on the stream.
    if (Open(path, mode)) std::setvbuf(m_handle, buffer, _IOFBF, bufferSize);
}

std::FILE* phFile::Open(const char* path, const char* mode) {
    Close();
    m_handle = std::fopen(path, mode);
    return m_handle;
}

void phFile::Close() {
    if (m_handle) {
        std::fclose(m_handle);
        m_handle = nullptr;
    }
}

int phFile::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = std::vfprintf(m_handle, format, args);
    va_end(args);
    return written;
}
