// Runs an outside tool from an argument vector: no shell ever reads it.
#ifndef ZIBRO_PLATFORM_COMMAND_H
#define ZIBRO_PLATFORM_COMMAND_H

// Runs argv[0] (searched on PATH) with the null-terminated argv and waits for
// it. Returns its exit status, 127 when it could not be started (a missing
// tool), or -1 when no process could be made or argv is empty.
int RunCommand(const char* const* argv);

#endif
