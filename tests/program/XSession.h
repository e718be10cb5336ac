// What the tests that play the built game through the X server share: outside
// commands (xdotool) run from an argument vector, the game started in the
// build folder with a home of the test's own, and an X server of the test's
// own, whose pointer and keyboard no other test's window may share.
#ifndef ZIBRO_TESTS_PROGRAM_XSESSION_H
#define ZIBRO_TESTS_PROGRAM_XSESSION_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "render/ImageFiles.h"

namespace xsession {

inline const std::string kBuild = ZIBRO_BUILD_DIR;

// Runs a command with an argument vector (no shell); its standard output,
// and its exit status in `status` when given.
inline std::string Command(const std::vector<std::string>& args, int* status = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return out;
}

inline bool HaveProgram(const std::string& name) {
    return Command({"sh", "-c", "command -v " + name}).find(name) != std::string::npos;
}

inline void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// What the game reports of itself after every frame it draws (the line its
// ZIBRO_STATE_FILE holds); frame is -1 until the first frame is drawn.
struct FrameState {
    long frame = -1;
    int state = 0, page = 0, sub = 0, play = 0, pause = 0, edit = 0, x = 0, y = 0, button = 0;
};

inline std::ostream& operator<<(std::ostream& out, const FrameState& s) {
    return out << "frame " << s.frame << " state " << s.state << " page " << s.page << " sub " << s.sub << " play "
               << s.play << " pause " << s.pause << " edit " << s.edit << " pointer " << s.x << " " << s.y << " button "
               << s.button;
}

// How long a test waits for a condition before it gives up: far beyond what
// a sanitizer build on a machine busy with other builds needs, so that only
// a game that never gets there fails.
constexpr double kPatience = 120;

// The state a game reported in its state file (frame -1 before the first
// frame, or while the file holds no whole line).
inline FrameState ReadFrameState(const std::string& path) {
    FrameState s;
    std::ifstream in(path);
    std::string frame, state, page, sub, play, pause, edit, pointer, button;
    FrameState read;
    if (in >> frame >> read.frame >> state >> read.state >> page >> read.page >> sub >> read.sub >> play >> read.play >>
            pause >> read.pause >> edit >> read.edit >> pointer >> read.x >> read.y >> button >> read.button &&
        frame == "frame" && button == "button")
        s = read;
    return s;
}

// Waits until `ready` holds for the state in the file, `ended()` says the
// game is gone, or `seconds` pass. True when it held.
template <typename F, typename E>
bool WaitForState(const std::string& path, F ready, E ended, double seconds = kPatience) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (ready(ReadFrameState(path))) return true;
        if (ended() || std::chrono::steady_clock::now() > end) return false;
        Pause(0.02);
    }
}

// Waits for `count` more frames to be drawn: an input sent before the call
// has then been read by a frame (the game reads the X queue at the start of
// each frame, so the second frame after it has seen it).
template <typename E>
bool WaitForFrames(const std::string& path, long count, E ended, double seconds = kPatience) {
    const long from = std::max(ReadFrameState(path).frame, 0L);
    return WaitForState(
        path, [&](const FrameState& s) { return s.frame >= from + count; }, ended, seconds);
}

// The game, started in the build folder with HOME set and no sound device;
// its output (both streams) goes to "stdout.txt" in the home folder and its
// state after every frame to "state.txt" there. A test waits on that state
// (a page shown, a play state reached, frames drawn since an input) rather
// than for fixed times, which a busy machine outruns.
class Game {
public:
    explicit Game(const std::string& home) : statePath_(home + "/state.txt") {
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open((home + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            if (chdir(kBuild.c_str()) != 0) _exit(126);
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            setenv("ZIBRO_STATE_FILE", statePath_.c_str(), 1);
            execl("./zibro", "./zibro", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Game() {
        if (pid_ > 0 && !Ended(0)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The game's visible window of that size, 0 while there is none. In full
    // screen SDL shows the picture in the last window it made; the first one
    // of that size is the hidden managed window.
    unsigned long Window(int width, int height) const {
        return Find({"--pid", std::to_string(pid_), ""}, width, height);
    }
    // The game's visible window whose title matches the pattern.
    unsigned long Named(const std::string& pattern) const {
        return Find({"--pid", std::to_string(pid_), "--name", pattern});
    }

private:
    // The last window (the most recent) that xdotool finds with the search
    // words and has the size, when one is given. The root window, which
    // xdotool's search reports too, is never the game's.
    unsigned long Find(const std::vector<std::string>& words, int width = 0, int height = 0) const {
        unsigned long root = 0;
        if (Display* d = XOpenDisplay(nullptr)) {
            root = DefaultRootWindow(d);
            XCloseDisplay(d);
        }
        // --all: xdotool's conditions are otherwise alternatives.
        std::vector<std::string> args = {"xdotool", "search", "--all", "--onlyvisible"};
        args.insert(args.end(), words.begin(), words.end());
        std::istringstream ids(Command(args));
        const std::string geometry = "Geometry: " + std::to_string(width) + "x" + std::to_string(height);
        unsigned long id, found = 0;
        while (ids >> id) {
            if (id == root) continue;
            if (width == 0) {
                found = std::max(found, id);
                continue;
            }
            const std::string g = Command({"xdotool", "getwindowgeometry", std::to_string(id)});
            if (g.find(geometry) != std::string::npos && id > found) found = id;
        }
        return found;
    }

public:
    // Waits up to `seconds` for the game to end; true when it did (status kept).
    bool Ended(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int status = 0;
            if (pid_ < 0) return true;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() > end) return false;
            Pause(0.05);
        }
    }
    int status() const { return status_; }

    // The state after the last frame drawn (frame -1 before the first).
    FrameState State() const { return ReadFrameState(statePath_); }
    // Waits until `ready` holds for the reported state, the game ends, or
    // `seconds` pass (generous: a sanitizer build on a loaded machine draws
    // a few frames a second). True when it held.
    template <typename F>
    bool WaitFor(F ready, double seconds = kPatience) {
        return WaitForState(
            statePath_, ready, [this] { return Ended(0); }, seconds);
    }
    // Waits for `count` more frames to be drawn: an input sent before the
    // call has then been read by a frame (the game reads the X queue at the
    // start of each frame, so the second frame after it has seen it).
    bool WaitFrames(long count, double seconds = kPatience) {
        return WaitForFrames(
            statePath_, count, [this] { return Ended(0); }, seconds);
    }

private:
    std::string statePath_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// An Xvfb of the test's own with the given screen arguments; DISPLAY points
// at it while the object lives.
class PrivateXServer {
public:
    explicit PrivateXServer(const std::vector<std::string>& screens) {
        if (!HaveProgram("Xvfb")) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1])};
        args.insert(args.end(), screens.begin(), screens.end());
        for (const char* a : {"-nolisten", "tcp", "-noreset"}) args.push_back(a);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        // The server runs with -noreset: without it every client that
        // leaves last (a probe, xdotool) resets it, and a game connecting
        // just then is refused. Wait until a client gets in.
        const std::string name = ":" + number;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
        while (!ready_ && std::chrono::steady_clock::now() < end) {
            if (Display* d = XOpenDisplay(name.c_str())) {
                XCloseDisplay(d);
                ready_ = true;
            } else {
                Pause(0.05);
            }
        }
        if (!ready_) return;
        if (const char* old = std::getenv("DISPLAY")) old_ = old;
        setenv("DISPLAY", name.c_str(), 1);
    }
    ~PrivateXServer() {
        if (ready_) {
            if (old_.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", old_.c_str(), 1);
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string old_;
};

// The screen's root window: a picture of it shows what the player sees
// (SDL's full-screen picture is not always in the window xdotool finds).
inline unsigned long ScreenRoot() {
    unsigned long root = 0;
    if (Display* d = XOpenDisplay(nullptr)) {
        root = DefaultRootWindow(d);
        XCloseDisplay(d);
    }
    return root;
}

// A picture of the window's top-left width by height pixels (the whole
// window when they are 0) as a PNG file, for a person to look at.
inline void SaveWindowShot(unsigned long window, int width, int height, const std::string& path) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XWindowAttributes a;
    if (width <= 0 && XGetWindowAttributes(d, window, &a)) {
        width = a.width;
        height = a.height;
    }
    if (XImage* image = XGetImage(d, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap)) {
        imgtest::Image im{width, height, 3, {}};
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const unsigned long p = XGetPixel(image, x, y);
                im.pixels.push_back(static_cast<unsigned char>((p >> 16) & 0xff));
                im.pixels.push_back(static_cast<unsigned char>((p >> 8) & 0xff));
                im.pixels.push_back(static_cast<unsigned char>(p & 0xff));
            }
        XDestroyImage(image);
        imgtest::WritePng(path, im);
    }
    XCloseDisplay(d);
}

}  // namespace xsession

#endif
