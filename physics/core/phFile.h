// phFile: one standard-library stream for the engine's text output, closed
// when the object goes. The thin members forward to the standard call of the
// same meaning; they must not be called while the file is closed.
#ifndef PH_CORE_FILE_H
#define PH_CORE_FILE_H

#include <cstddef>
#include <cstdio>

class phFile {
public:
    phFile() : m_handle(nullptr) {}
    phFile(const char* path, const char* mode) : m_handle(nullptr) { Open(path, mode); }
    // Opens the stream and, when it opened, gives it the caller's buffer for
    // full buffering (the buffer must outlive the file).
    phFile(const char* path, const char* mode, char* buffer, std::size_t bufferSize);
    virtual ~phFile() { Close(); }

    // Opens a stream (closing the one held before); the handle, or null.
    std::FILE* Open(const char* path, const char* mode);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }
    std::FILE* GetHandle() const { return m_handle; }

    int Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Seek(long offset, int origin) { return std::fseek(m_handle, offset, origin); }
    long Tell() const { return std::ftell(m_handle); }
    int GetChar() { return std::fgetc(m_handle); }
    int UngetChar(int c) { return std::ungetc(c, m_handle); }
    int PutChar(int c) { return std::fputc(c, m_handle); }
    int Eof() const { return std::feof(m_handle); }
    char* GetString(char* buffer, int size) { return std::fgets(buffer, size, m_handle); }
    std::size_t Read(void* buffer, std::size_t elementSize, std::size_t count) {
        return std::fread(buffer, elementSize, count, m_handle);
    }
    std::size_t Write(const void* buffer, std::size_t elementSize, std::size_t count) {
        return std::fwrite(buffer, elementSize, count, m_handle);
    }
    int Flush() { return std::fflush(m_handle); }
    void Rewind() { std::rewind(m_handle); }

private:
    phFile(const phFile&) = delete;
    phFile& operator=(const phFile&) = delete;

    std::FILE* m_handle;
};

#endif
