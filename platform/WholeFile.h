// Files written whole or not at all: the game's preferences, players, saved
// game, score tables and photos must survive a crash, a full disk or a reader
// that looks at the wrong moment.
#ifndef ZIBRO_PLATFORM_WHOLEFILE_H
#define ZIBRO_PLATFORM_WHOLEFILE_H

#include <cstdio>
#include <functional>

// Hands write a temporary file in path's folder, flushes it to disk and
// renames it over path. True once path holds everything write wrote. False
// when the temporary file cannot be made, write returns false, any write,
// flush or sync fails, or the rename fails: path then keeps its old content
// and no temporary file is left. A path that is a symbolic link replaces the
// file it points at; an existing file keeps its permission bits. A good
// write also removes the temporary files of path that writers which died
// mid-write left behind ("<file>.tmp<pid>-<n>" of a process that is gone).
bool WriteWholeFile(const char* path, const std::function<bool(std::FILE*)>& write);

#endif
