// The program's entry on Linux: the kept arguments and the resources folder.
#ifndef ZIBRO_PLATFORM_ENTRY_H
#define ZIBRO_PLATFORM_ENTRY_H

#include <string>

extern char** gArgv;         // kept arguments, closed by a null slot
extern int gArgc;            // kept count
extern int gFinderLaunched;  // 1 when a launcher's "-psn" argument was dropped

// Keeps the arguments, dropping a first argument that begins with "-psn".
void KeepArguments(int argc, char** argv);
// The resources folder for an executable in exeFolder: exeFolder itself when
// it holds "data/", else "../share/zibro/" beside it; empty when neither exists.
std::string ResourcesFolderFor(const std::string& exeFolder);
// The folder of the running executable.
std::string ExecutableFolder();
// Makes the resources folder the working directory. Without one the
// executable's folder is used and a message says that data is missing.
void EnterResourcesFolder();

#endif
