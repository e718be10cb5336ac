/*
 * Looks for lp before running it on the image; failure at either step prints a message and returns
 * false.
 */
#include "platform/Printer.h"

#include <cstdio>

#include "platform/Command.h"

bool PrintImageFile(const char* path, const char* jobName) {
    if (!FindProgram("lp")) {
        std::printf("No printing command (lp): the photo is not printed\n");
        return false;
    }
    // RunCommand is passed no count, so the null must stay last.
    const char* const argv[] = {"lp", "-t", jobName, path, nullptr};
    const int status = RunCommand(argv);
    if (status != 0) {
        std::printf("lp failed (%i): the photo is not printed\n", status);
        return false;
    }
    return true;
}
