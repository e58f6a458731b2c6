// CPU share of the running program while the orb idles and while it follows a
// dictation, measured from /proc on the private desktop of
// scripts/with-desktop (scheduler run times of its threads, once the start-up
// work is done). The main thread carries the orb, the caption and all
// decisions; the whole process adds capture and recognition.
// The idle figures are the median of five slices. Both without and (when
// xcompmgr is installed) with a compositing manager.
// On X11 also the time from starting the program to its orb on screen, and
// what the pace of the idle orb alone costs on this machine: a thread woken
// 30 times a second, and a window getting 30 frames a second of a 10 × 10
// pixel square (FramePacingProbe), nothing drawn.
// On the Wayland desktops of scripts/with-compositor the idle orb only (and on
// sway the dictating one).
// Run: scripts/with-desktop build/bench/bench/OrbCpuBenchmark [seconds]
#include <poll.h>
#include <time.h>

#include <QApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/support/DesktopHarness.h"

// Xlib after Qt: its macros break Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;
using namespace murmel::desktop;

namespace {

struct Share {
    double mainThread;
    double process;
    double wakeups;  // of the main thread, per second
};

// Times a thread has gone to sleep and been woken (its voluntary context
// switches), from its status file.
double sleeps(const std::string& statusPath) {
    std::ifstream in(statusPath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::atof(line.substr(line.find(':') + 1).c_str());
        }
    }
    return 0;
}

// Seconds a thread has run, from the scheduler's own count (exact, unlike
// the clock-tick samples of stat).
double runSeconds(const std::string& schedstatPath) {
    std::ifstream in(schedstatPath);
    double nanoseconds = 0;
    in >> nanoseconds;
    return nanoseconds / 1e9;
}

// Seconds all threads of a process have run, each from the scheduler's own
// count (a thread that ended in between is left out).
double processRunSeconds(qint64 pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    double seconds = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        seconds += runSeconds((task.path() / "schedstat").string());
    }
    return seconds;
}

Share measure(qint64 pid, std::chrono::duration<double> duration) {
    const std::string mainThread =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat";
    const std::string mainStatus =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status";
    double processBefore = processRunSeconds(pid);
    double mainBefore = runSeconds(mainThread);
    double sleepsBefore = sleeps(mainStatus);
    auto start = std::chrono::steady_clock::now();
    pump(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {100.0 * (runSeconds(mainThread) - mainBefore) / seconds,
            100.0 * (processRunSeconds(pid) - processBefore) / seconds,
            (sleeps(mainStatus) - sleepsBefore) / seconds};
}

// Milliseconds from starting Murmel (a private home; on a first start no
// settings, on a later one those of a user who has had the first-run hint)
// to the first picture of its orb on screen: the orb window is mapped (seen
// as the server reports it), then the middle of its area shows something
// other than what lay there when it was mapped (a shaped window starts with
// an empty shape, a composited one clear). Negative when the orb did not
// show within 10 s.
double launchToOrbMs(bool firstStart) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return -1;
    }
    const ::Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    TempDir home;
    if (!firstStart) {
        std::filesystem::create_directories(home.path() / ".config" / "Murmel");
        std::ofstream(home.path() / ".config" / "Murmel" / "settings.json")
            << R"({"welcomed": true})";
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString path = QString::fromStdString(home.path().string());
    environment.insert("HOME", path);
    environment.insert("XDG_CONFIG_HOME", path + "/.config");
    environment.insert("XDG_STATE_HOME", path + "/.local/state");
    environment.insert("XDG_DATA_HOME", path + "/.local/share");
    const auto start = std::chrono::steady_clock::now();
    Child murmel(MURMEL_BINARY, {}, environment);
    const auto elapsed = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };

    // The orb: the first unmanaged square window mapped.
    ::Window orb = 0;
    XWindowAttributes orbArea{};
    while (orb == 0 && elapsed() < 10000) {
        if (XPending(display) == 0) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 10);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.override_redirect) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, event.xmap.window, &attributes) &&
                attributes.width == attributes.height && attributes.width >= 100) {
                orb = event.xmap.window;
                orbArea = attributes;
            }
        }
    }
    double shownAt = -1;
    if (orb != 0) {
        // The middle of the window, where the orb's lines are: a caption
        // beside the orb may overlap the window's edge.
        const auto grab = [&] {
            return XGetImage(display, root, orbArea.x + orbArea.width / 4,
                             orbArea.y + orbArea.height / 4,
                             static_cast<unsigned>(orbArea.width / 2),
                             static_cast<unsigned>(orbArea.height / 2), AllPlanes, ZPixmap);
        };
        XImage* before = grab();
        while (before && shownAt < 0 && elapsed() < 10000) {
            XImage* now = grab();
            if (!now) {
                break;
            }
            const std::size_t bytes = static_cast<std::size_t>(now->bytes_per_line) *
                                      static_cast<std::size_t>(now->height);
            if (std::memcmp(now->data, before->data, bytes) != 0) {
                shownAt = elapsed();
            }
            XDestroyImage(now);
        }
        if (before) {
            XDestroyImage(before);
        }
    }
    XCloseDisplay(display);
    return shownAt;
}

// The median of five slices of a process's idle share, and their spread.
struct Slices {
    Share median;
    double lowest;
    double highest;
};

Slices measureSlices(qint64 pid, std::chrono::seconds slice) {
    std::vector<Share> slices;
    for (int n = 0; n < 5; ++n) {
        slices.push_back(measure(pid, slice));
    }
    std::sort(slices.begin(), slices.end(),
              [](const Share& a, const Share& b) { return a.process < b.process; });
    return {slices[2], slices.front().process, slices.back().process};
}

// Percent of a core that a thread spends being woken 30 times a second and
// doing nothing else, over `duration`.
double bareWakeups(std::chrono::seconds duration) {
    double share = 0;
    std::thread sleeper([&] {
        const auto cpu = [] {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
        };
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        const double before = cpu();
        const long ticks = 30 * static_cast<long>(duration.count());
        for (long tick = 0; tick < ticks; ++tick) {
            next.tv_nsec += 1'000'000'000L / 30;
            if (next.tv_nsec >= 1'000'000'000L) {
                next.tv_nsec -= 1'000'000'000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        share = 100.0 * (cpu() - before) / static_cast<double>(duration.count());
    });
    sleeper.join();
    return share;
}

// What the idle orb's pace costs here with nothing drawn (see the top).
void measurePace(std::chrono::seconds seconds) {
    const auto slice = std::max(std::chrono::seconds(2), seconds / 5);
    std::printf("  the pace alone, nothing drawn: a thread woken 30 times a second %.2f %%",
                bareWakeups(slice));
    Child probe(FRAME_PACING_PROBE, {}, QProcessEnvironment::systemEnvironment());
    if (!probe.waitForOutput(QStringLiteral("ready"), 10s)) {
        std::printf("; the frame pacing probe did not start\n");
        return;
    }
    pump(2s);
    const Slices pace = measureSlices(probe.pid(), slice);
    std::printf(
        "; a window getting 30 frames a second of 10 x 10 px: main thread %.2f %%, whole process "
        "%.2f %% (%.2f to %.2f %%)\n",
        pace.median.mainThread, pace.median.process, pace.lowest, pace.highest);
    std::fflush(stdout);
}

// Keys that hold Murmel's shortcut down on this desktop; none where the
// benchmark has no way to press it.
enum class Keys { xtest, wtype, none };

// One run of Murmel: the idle orb, then (where the benchmark can press the
// shortcut) the orb following a dictation.
void measureOnce(const char* setup, std::chrono::seconds seconds, Keys keys = Keys::xtest) {
    const bool onSway = std::getenv("SWAYSOCK") != nullptr;
    QProcessEnvironment environment;
    if (onSway) {
        environment.insert("MURMEL_BACKEND", "wayland");
    }
    MurmelUnderTest murmel({}, {}, environment);
    qint64 pid = murmel.murmel().pid();
    // Until the start-up work in other threads (the speech model) is done:
    // the process spends little more than its main thread, or 20 s passed.
    pump(2s);
    for (int second = 0; second < 20; ++second) {
        const Share settling = measure(pid, 1s);
        if (settling.process - settling.mainThread < 0.5) {
            break;
        }
    }

    // The idle orb in five slices: the median slice, and the spread, which
    // shows how much the machine's other work moved the figures.
    const auto slice = std::max(std::chrono::seconds(2), seconds / 5);
    const Slices slices = measureSlices(pid, slice);
    const Share& idle = slices.median;
    std::printf(
        "%s\n  idle orb:       main thread %.2f %% of a core (%.0f wakeups/s), whole process "
        "%.2f %% (median of 5 slices of %lld s; whole process %.2f to %.2f %%)\n",
        setup, idle.mainThread, idle.wakeups, idle.process, static_cast<long long>(slice.count()),
        slices.lowest, slices.highest);

    if (keys == Keys::none) {
        std::fflush(stdout);
        return;
    }
    // Held: push-to-talk keeps listening.
    std::unique_ptr<XTestKeys> xtest =
        keys == Keys::xtest ? std::make_unique<XTestKeys>() : nullptr;
    std::unique_ptr<WtypeHold> hold;
    if (xtest) {
        xtest->press(keycode::rightSuper);
    } else {
        hold = std::make_unique<WtypeHold>(QStringList{"-P", "Super_R", "-M", "logo"},
                                           QStringList{"-p", "Super_R", "-m", "logo"});
    }
    auto speech = startPlayingIntoMicrophone(recording("0870").file);
    pump(500ms);
    Share dictating = measure(pid, std::min(seconds, std::chrono::seconds(8)));
    if (xtest) {
        xtest->release(keycode::rightSuper);
    } else {
        hold->release();
    }
    std::printf(
        "  dictating orb:  main thread %.2f %% of a core (%.0f wakeups/s), whole process "
        "%.2f %% (recognition included)\n",
        dictating.mainThread, dictating.wakeups, dictating.process);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto seconds = std::chrono::seconds(argc > 1 ? std::max(2, std::atoi(argv[1])) : 20);

    if (std::getenv("SWAYSOCK") != nullptr) {
        // On sway: layer-shell surfaces, composited by sway.
        measureOnce("on sway (layer-shell surfaces):", seconds, Keys::wtype);
        return 0;
    }
    // In the sessions of scripts/with-compositor mutter and kwin (the idle
    // orb only: the shortcut comes through the desktop's portal there).
    const std::string desktop =
        std::getenv("XDG_CURRENT_DESKTOP") != nullptr ? std::getenv("XDG_CURRENT_DESKTOP") : "";
    if (std::getenv("WAYLAND_DISPLAY") != nullptr && desktop == "GNOME") {
        measureOnce("on GNOME (mutter, an XWayland window with an input shape):", seconds,
                    Keys::none);
        return 0;
    }
    if (std::getenv("WAYLAND_DISPLAY") != nullptr && desktop == "KDE") {
        measureOnce("on KDE Plasma (KWin, layer-shell surfaces):", seconds, Keys::none);
        return 0;
    }

    // Launch to orb, best and median of five starts (the first warms the
    // file cache), for a first start and a later one.
    const auto launch = [] {
        for (const bool firstStart : {true, false}) {
            std::vector<double> times;
            for (int run = 0; run < 5; ++run) {
                times.push_back(launchToOrbMs(firstStart));
            }
            std::sort(times.begin(), times.end());
            std::printf("  launch to orb on screen, %s: %.0f ms best, %.0f ms median of 5\n",
                        firstStart ? "first start" : "later start", times[0], times[2]);
        }
        std::fflush(stdout);
    };

    // Without a compositing manager the orb's window is shaped as it changes.
    measureOnce("without a compositing manager (shaped window):", seconds);
    launch();
    measurePace(seconds);

    // With one, the window's own alpha does the work.
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    if (!compositor.waitForStarted(3000)) {
        std::printf("with a compositing manager: xcompmgr not installed, not measured\n");
        return 0;
    }
    pump(1s);
    measureOnce("with a compositing manager (xcompmgr):", seconds);
    launch();
    measurePace(seconds);
    compositor.terminate();
    compositor.waitForFinished(3000);
    return 0;
}
