// The built program, run as a player runs it: exit statuses and messages when
// SDL or the video mode fails, and a real window under the test run's X
// server that shows the clear colour and closes on Ctrl-Q.
#include <gtest/gtest.h>
// Xlib after GoogleTest: its macros (None, Bool, ...) clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "XSession.h"
#include "support/SavedGameText.h"
#include "support/TempDir.h"

namespace {

const std::string kProgram = std::string(ZIBRO_BUILD_DIR) + "/zibro";

class TempHome {
public:
    TempHome() : dir_("zibro-program"), path(dir_.path()) {}
    void WritePrefs(int width, int height, int windowed) const {
        const std::string folder = path + "/.config/zazodededad_uvirizeri";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/vavurizizirev.pref")
            << "Zibro mini Zezu preferences file zivizaRavav \n"
            << "SCREENwidth \t " << width << "\nSCREENheight \t " << height << "\n"
            << "WinbowedMODE \t " << windowed << "\nCheckUpdates \t 0\n \n";
    }

private:
    TempDir dir_;  // declared before path: path copies its name

public:
    std::string path;
};

struct Child {
    pid_t pid = -1;
    int errFd = -1;
    std::string statePath;  // what the game reports after every frame
};

// Starts the program with HOME set (and SDL_VIDEODRIVER when given), in
// `folder` when one is given; its standard error comes back through a pipe,
// its standard output goes to "stdout.txt" in the home folder (it can outgrow
// a pipe's buffer), its state after every frame to "state.txt" there.
Child Start(const std::string& home, const char* videoDriver, const std::string& program = kProgram,
            const std::string& folder = "") {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const std::string statePath = home + "/state.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open((home + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        if (videoDriver) setenv("SDL_VIDEODRIVER", videoDriver, 1);
        // In a sanitizer build the leak report at exit would replace the
        // status under test; leaks are the unit tests' business.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        setenv("ZIBRO_STATE_FILE", statePath.c_str(), 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    return {pid, fds[0], statePath};
}

// Whether the child has ended (it is left to Wait to collect).
bool Gone(const Child& c) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == c.pid;
}

// Waits for `count` more frames drawn by the child; false when it ended or
// never drew them.
bool Frames(const Child& c, long count) {
    return xsession::WaitForFrames(c.statePath, count, [&] { return Gone(c); });
}

// Waits up to `seconds` for the child; its exit status, or -1 (then killed).
// The bound only ends a game that hangs: it is far beyond any start-up.
int Wait(Child& c, double seconds, std::string* err) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int result = -1;
    for (;;) {
        const pid_t r = waitpid(c.pid, &status, WNOHANG);
        if (r == c.pid) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(c.errFd, buf, sizeof buf)) > 0)
        if (err) err->append(buf, static_cast<size_t>(n));
    close(c.errFd);
    return result;
}

}  // namespace

TEST(Program, ExitStatusOneWhenSdlCannotStart) {
    TempHome home;
    Child c = Start(home.path, "no-such-driver");
    std::string err;
    EXPECT_EQ(Wait(c, xsession::kPatience, &err), 1);
    EXPECT_EQ(err, "Couldn't initialize SDL: No available video device\n");
}

TEST(Program, ExitStatusTwoWhenTheVideoModeFails) {
    TempHome home;
    // SDL's dummy display has no OpenGL.
    Child c = Start(home.path, "dummy");
    std::string err;
    EXPECT_EQ(Wait(c, xsession::kPatience, &err), 2);
    EXPECT_EQ(err.rfind("Couldn't setOpenGL 800 x 600video mode: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');

    home.WritePrefs(321, 123, 1);
    c = Start(home.path, "dummy");
    err.clear();
    EXPECT_EQ(Wait(c, xsession::kPatience, &err), 2);
    EXPECT_EQ(err.rfind("Couldn't setOpenGL 321 x 123video mode: ", 0), 0u) << err;
}

namespace {

struct Found {
    Window window = 0;
    int width = 0, height = 0;
};

void Collect(Display* d, Window w, std::vector<Window>& out) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; i++) {
        out.push_back(children[i]);
        Collect(d, children[i], out);
    }
    if (children) XFree(children);
}

long PidOf(Display* d, Window w) {
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
    if (pidAtom == 0) return -1;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
}

bool Viewable(Display* d, Window w, int width, int height, bool* overrideRedirect = nullptr) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return false;
    if (overrideRedirect) *overrideRedirect = a.override_redirect;
    return a.map_state == IsViewable && (width == 0 || (a.width == width && a.height == height));
}

// The game's windows: its managed top-level window (it carries the process
// id) and the GL view of the given size, which sits inside that window, or
// in full screen inside an override-redirect window of the screen's size.
Found FindView(Display* d, pid_t pid, int width, int height, Window* managed) {
    std::vector<Window> top;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        top.assign(children, children + n);
        XFree(children);
    }
    *managed = 0;
    for (Window w : top)
        if (PidOf(d, w) == pid) *managed = w;
    if (!*managed) return {};
    for (Window w : top) {
        bool overrideRedirect = false;
        if (w != *managed && !(Viewable(d, w, 0, 0, &overrideRedirect) && overrideRedirect)) continue;
        std::vector<Window> inside;
        Collect(d, w, inside);
        for (Window v : inside)
            if (Viewable(d, v, width, height)) return {v, width, height};
    }
    return {};
}

void SendKey(Display* d, Window w, KeySym sym, unsigned state) {
    XKeyEvent e{};
    e.type = KeyPress;
    e.display = d;
    e.window = w;
    e.root = DefaultRootWindow(d);
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(d, sym);
    e.state = state;
    XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
}

// The game keeps running until Ctrl-Q, which it reads on its managed window
// (held Ctrl, then q), and then leaves with status 0.
// On a server of the test's own the keys are the server's keyboard (xdotool):
// a full-screen game re-reads the held modifiers from it whenever its grab
// moves the focus, and there they are held.
void QuitWithCtrlQ(Display* d, Window managed, Child& c, bool ownServer = false) {
    EXPECT_FALSE(Gone(c)) << "the game left on its own";
    // A focus change between the two keys (other tests' windows come and go
    // on the shared server) makes SDL read the modifiers of the real keyboard
    // again, where none is held: ask again while the game draws on.
    for (int attempt = 0; attempt < 10 && !Gone(c); attempt++) {
        if (ownServer) {
            xsession::Command({"xdotool", "keydown", "Control_L", "key", "q", "keyup", "Control_L"});
        } else {
            SendKey(d, managed, XK_Control_L, 0);
            SendKey(d, managed, XK_q, ControlMask);
            XFlush(d);
        }
        // Frames that have read the keys and drawn on: they were lost.
        Frames(c, 10);
    }
    std::string err;
    EXPECT_EQ(Wait(c, xsession::kPatience, &err), 0) << err;
}

// Windows come and go while we walk the tree (other tests share the server).
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

void PlayUntilCtrlQ(const TempHome& home, int width, int height, bool ownServer = false,
                    const std::string& program = kProgram, const std::string& folder = "") {
    XSetErrorHandler(IgnoreXErrors);
    Display* d = XOpenDisplay(nullptr);
    if (!d) GTEST_SKIP() << "no X display";
    if (DisplayWidth(d, 0) < width || DisplayHeight(d, 0) < height || DefaultDepth(d, 0) < 24) {
        XCloseDisplay(d);
        GTEST_SKIP() << "the X screen is too small";
    }
    Child c = Start(home.path, nullptr, program, folder);
    Found view;
    Window managed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(xsession::kPatience);
    while (!view.window && !Gone(c) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        view = FindView(d, c.pid, width, height, &managed);
    }
    ASSERT_NE(view.window, 0u) << "no " << width << "x" << height << " window";
    ASSERT_TRUE(Frames(c, 3)) << "no frames drawn";

    // The menu's page over the whole window: neither black nor the clear
    // colour of the GL defaults, (0.5, 1, 1). Other tests' windows may cover
    // ours for a moment: raise it and look again once the game has redrawn.
    Window top = view.window;
    for (;;) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, top, &root, &parent, &children, &n)) break;
        if (children) XFree(children);
        if (parent == root) break;
        top = parent;
    }
    Visual* v = DefaultVisual(d, 0);
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (!((mask >> shift) & 1)) shift++;
        return static_cast<int>((pixel & mask) >> shift);
    };
    int r = -1, g = -1, b = -1;
    for (int attempt = 0; attempt < 60; attempt++) {
        XRaiseWindow(d, top);
        XSync(d, False);
        if (!Frames(c, 2)) break;
        XImage* image = XGetImage(d, view.window, width / 2, height / 2, 1, 1, AllPlanes, ZPixmap);
        if (!image) continue;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        r = channel(pixel, v->red_mask);
        g = channel(pixel, v->green_mask);
        b = channel(pixel, v->blue_mask);
        if (r + g + b > 0 && !(std::abs(r - 128) <= 2 && g == 255 && b == 255)) break;
    }
    EXPECT_GT(r + g + b, 0) << "nothing drawn";
    EXPECT_FALSE(std::abs(r - 128) <= 2 && g == 255 && b == 255) << "only the clear colour";

    QuitWithCtrlQ(d, managed, c, ownServer);
    XCloseDisplay(d);

    // Every asset the start-up and the menu ask for is there.
    std::ifstream log(home.path + "/stdout.txt");
    std::string line;
    while (std::getline(log, line)) EXPECT_EQ(line.find("not found"), std::string::npos) << line;
}

}  // namespace

TEST(Program, PlayOpensTheDefaultFullScreenWindowAndQuitsOnCtrlQ) {
    // No preference file: full screen in the smallest mode the display lists;
    // Xvfb lists one, the size of its screen. A full-screen game takes the
    // keyboard and the pointer of its whole server: it gets one of its own,
    // so that the other tests' windows keep theirs.
    xsession::PrivateXServer server({"-screen", "0", "1024x768x24"});
    if (!server.ready()) GTEST_SKIP() << "no Xvfb for a private X server";
    TempHome home;
    if (!xsession::HaveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    PlayUntilCtrlQ(home, 1024, 768, true);
}

namespace {

// Width and height of a PNG file from its header; 0 0 when it is none.
std::pair<int, int> PngSize(const std::string& path) {
    const std::string bytes = ReadWholeFile(path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto number = [&](size_t at) {
        int n = 0;
        for (size_t i = at; i < at + 4; i++) n = n * 256 + static_cast<unsigned char>(bytes[i]);
        return n;
    };
    return {number(16), number(20)};
}

}  // namespace

TEST(Program, InstalledLikeALinuxGameItStartsFromAnyFolderAndHasAMenuEntry) {
    // A blank in the prefix, as a user's own folder may have one.
    TempDir dir("zibro install");
    const std::string prefix = dir.path();
    int status = -1;
    const std::string log =
        xsession::Command({ZIBRO_CMAKE_COMMAND, "--install", ZIBRO_BUILD_DIR, "--prefix", prefix}, &status);
    ASSERT_EQ(status, 0) << log;

    EXPECT_EQ(access((prefix + "/bin/zibro").c_str(), X_OK), 0);
    const std::string data = prefix + "/share/zibro/data";
    EXPECT_TRUE(std::filesystem::exists(data + "/interface/global.txt"));
    EXPECT_TRUE(std::filesystem::exists(data + "/shaders"));
    EXPECT_TRUE(std::filesystem::exists(data + "/dialog/main.ui"));
    // The icons go to the icon theme only; nothing of the generator's own.
    EXPECT_FALSE(std::filesystem::exists(data + "/icons"));
    EXPECT_FALSE(std::filesystem::exists(data + "/.zibro_datagen"));
    for (int size : {32, 48, 64, 128, 256}) {
        const std::string edge = std::to_string(size);
        const std::string icon = prefix + "/share/icons/hicolor/" + edge + "x" + edge + "/apps/zibro.png";
        EXPECT_EQ(PngSize(icon), std::make_pair(size, size)) << icon;
    }

    // The menu entry names the installed program (quoted: the path has a
    // blank) and the icon, and the desktop's own checker accepts it.
    const std::string entry = prefix + "/share/applications/zibro.desktop";
    const std::string text = ReadWholeFile(entry);
    EXPECT_NE(text.find("\nExec=\"" + prefix + "/bin/zibro\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=zibro\n"), std::string::npos) << text;
    ASSERT_TRUE(xsession::HaveProgram("desktop-file-validate")) << "desktop-file-utils is not installed";
    const std::string verdict = xsession::Command({"desktop-file-validate", entry}, &status);
    EXPECT_EQ(status, 0) << verdict;
    EXPECT_EQ(verdict, "");

    // Started from another folder, the installed program finds its data and
    // draws the menu, full screen on a server of its own, and Ctrl-Q leaves.
    xsession::PrivateXServer server({"-screen", "0", "1024x768x24"});
    if (!server.ready()) GTEST_SKIP() << "no Xvfb for a private X server";
    if (!xsession::HaveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    TempHome home;
    PlayUntilCtrlQ(home, 1024, 768, true, prefix + "/bin/zibro", home.path);
}

TEST(Program, WindowHasThePreferenceSize) {
    TempHome home;
    home.WritePrefs(640, 480, 1);
    PlayUntilCtrlQ(home, 640, 480);
}

TEST(Program, ASavedGameGoesStraightIntoPlayOfItsHole) {
    TempHome home;
    home.WritePrefs(640, 480, 1);
    const std::string saved = home.path + "/.config/zazodededad_uvirizeri/.0";
    std::ofstream(saved) << SavedGameText(3, 1, 0, 5, 0);
    XSetErrorHandler(IgnoreXErrors);
    Display* d = XOpenDisplay(nullptr);
    if (!d) GTEST_SKIP() << "no X display";
    Child c = Start(home.path, nullptr);
    // The hole loader takes the saved game up (and deletes it) once the
    // course and the hole are loaded: the game is then playing that hole.
    const bool playing = xsession::WaitForState(
        c.statePath,
        [](const xsession::FrameState& s) {
            return s.state == 1; /* playing */
        },
        [&] { return Gone(c); });
    EXPECT_TRUE(playing) << "the game never played; last state: " << xsession::ReadFrameState(c.statePath);
    EXPECT_FALSE(std::filesystem::exists(saved)) << "the saved game was never resumed";
    Window managed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(xsession::kPatience);
    while (!managed && !Gone(c) && std::chrono::steady_clock::now() < end) {
        FindView(d, c.pid, 640, 480, &managed);
        if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(managed, 0u);
    EXPECT_TRUE(Frames(c, 10)) << "frames of play";
    QuitWithCtrlQ(d, managed, c);
    XCloseDisplay(d);
}
