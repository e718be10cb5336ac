#include "program/StateReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "frontend/MenuLogic.h"
#include "game/GameState.h"
#include "game/Input.h"
#include "game/Play.h"

namespace {

// -1 not yet looked at, -2 no report asked for (or it cannot be opened).
int gReportFd = -1;
long gFramesDrawn = 0;

}  // namespace

void ReportFrameState() {
    if (gReportFd == -1) {
        const char* path = std::getenv("ZIBRO_STATE_FILE");
        gReportFd = (path && *path) ? open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -2;
        if (gReportFd < 0) gReportFd = -2;
    }
    if (gReportFd < 0) return;
    gFramesDrawn++;
    // Fixed width, written at the start in one call: a reader sees a whole
    // line, old or new, never a shorter line with the end of a longer one.
    char line[128];
    const int n = std::snprintf(line, sizeof line,
                                "frame %ld state %d page %d sub %d play %d pause %d edit %d pointer %d %d button %d",
                                gFramesDrawn, GameState, MenuPage, MenuSubMode, PlayState, Pause, NameEditPlayer,
                                MouseX, MouseY, MouseButtonDown);
    if (n <= 0 || n >= static_cast<int>(sizeof line) - 1) return;
    for (int i = n; i < static_cast<int>(sizeof line) - 1; i++) line[i] = ' ';
    line[sizeof line - 1] = '\n';
    if (pwrite(gReportFd, line, sizeof line, 0) != static_cast<ssize_t>(sizeof line)) {
        close(gReportFd);
        gReportFd = -2;
    }
}
