// Runs an outside tool from an argument vector: no shell ever reads it.
#ifndef ZIBRO_PLATFORM_COMMAND_H
#define ZIBRO_PLATFORM_COMMAND_H

// Runs argv[0] (searched on PATH) with the null-terminated argv and waits for
// it. Returns its exit status, 127 when it could not be started (a missing
// tool), or -1 when no process could be made or argv is empty.
int RunCommand(const char* const* argv);
// Starts argv[0] the same way and returns at once: the tool is never waited
// for (it is handed to init, so it leaves no zombie). False when no process
// could be made, argv is empty or the tool is not on PATH.
bool StartCommand(const char* const* argv);
// True when name is an executable file in a folder of $PATH (or, with a
// slash, is one itself): lets a caller say "missing" before trying.
bool FindProgram(const char* name);

#endif
