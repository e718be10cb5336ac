/*
 * Keeps the program's arguments in globals and moves the process into the folder that holds its
 * data. EnterResourcesFolder takes the executable's folder, lets ResourcesFolderFor choose between
 * it and the shared folder, and stays with the executable's when neither fits.
 */
#include "platform/Entry.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char** gArgv = nullptr;
int gArgc = 0;
int gFinderLaunched = 0;

void KeepArguments(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "-psn", 4) == 0) {
        gArgc = 1;
        gFinderLaunched = 1;
    } else {
        gArgc = argc;
        gFinderLaunched = 0;
    }
    // Releases the array of an earlier call; on the first call it is null. Only the pointers are
    // copied below, so the strings themselves must outlive gArgv.
    std::free(gArgv);
    gArgv = static_cast<char**>(std::malloc(sizeof(char*) * (gArgc + 1)));
    assert(gArgv != NULL);
    for (int i = 0; i < gArgc; i++) gArgv[i] = argv[i];
    gArgv[gArgc] = nullptr;
}

namespace {
bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::string ResourcesFolderFor(const std::string& exeFolder) {
    std::string folder = exeFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (IsFolder(folder + "data")) return folder;
    // From "/usr/bin/" this gives "/usr/bin/../share/zibro/".
    const std::string shared = folder + "../share/zibro/";
    if (IsFolder(shared)) return shared;
    return "";
}

std::string ExecutableFolder() {
    char path[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) return ".";
    // readlink writes no closing zero; the array's extra byte leaves room for it.
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    // Cuts after the slash: "/usr/bin/zibro" becomes "/usr/bin/".
    if (slash) slash[1] = 0;
    return path;
}

void EnterResourcesFolder() {
    const std::string exe = ExecutableFolder();
    std::string folder = ResourcesFolderFor(exe);
    if (folder.empty()) {
        std::printf("data folder not found beside %s\n", exe.c_str());
        folder = exe;
    }
    if (chdir(folder.c_str()) != 0) std::printf("cannot enter %s\n", folder.c_str());
}
