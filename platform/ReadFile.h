// Opening a file the player (or anyone with access to their folder) may
// have put there: only a regular file is read. A FIFO would block the
// opening (and the game's only thread with it) until some writer came; a
// device or socket is no file of ours either.
#ifndef ZIBRO_PLATFORM_READFILE_H
#define ZIBRO_PLATFORM_READFILE_H

#include <cstdio>
#include <string>

// The file at path opened for reading, or null. Opening never waits: a
// path that is not a regular file is closed again at once. When null, why
// tells what is wrong ("it is a FIFO", "it is a directory", the system's
// word for an open that failed), and is empty when there is simply no such
// file (nothing at path, or a part of it that is no folder).
std::FILE* OpenRegularFile(const char* path, std::string* why);
// Moves a text file just opened past a UTF-8 byte-order mark, which some
// editors put before the first line; a file without one is left at its start.
void SkipByteOrderMark(std::FILE* file);

#endif
