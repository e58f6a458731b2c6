// CPU share of the running program while the orb idles and while it follows a
// dictation, measured from /proc on the private desktop of
// scripts/with-desktop. The main thread carries the orb, the caption and all
// decisions; the whole process adds capture and recognition.
// Both without and (when xcompmgr is installed) with a compositing manager.
// Run: scripts/with-desktop build/bench/bench/OrbCpuBenchmark [seconds]
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "desktop/support/DesktopHarness.h"

using namespace std::chrono_literals;
using namespace murmel::desktop;

namespace {

// utime + stime of a /proc stat file, in clock ticks.
double cpuTicks(const std::string& statPath) {
    std::ifstream in(statPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::atof(field.c_str());
        } else if (index == 15) {
            stime = std::atof(field.c_str());
            break;
        }
    }
    return utime + stime;
}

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

Share measure(qint64 pid, std::chrono::seconds duration) {
    const std::string process = "/proc/" + std::to_string(pid) + "/stat";
    const std::string mainThread =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat";
    const std::string mainStatus =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status";
    double processBefore = cpuTicks(process);
    double mainBefore = runSeconds(mainThread);
    double sleepsBefore = sleeps(mainStatus);
    auto start = std::chrono::steady_clock::now();
    pump(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    return {100.0 * (runSeconds(mainThread) - mainBefore) / seconds,
            100.0 * (cpuTicks(process) - processBefore) / ticksPerSecond / seconds,
            (sleeps(mainStatus) - sleepsBefore) / seconds};
}

// One run of Murmel: the idle orb, then the orb following a dictation.
void measureOnce(const char* setup, std::chrono::seconds seconds) {
    const bool onSway = std::getenv("SWAYSOCK") != nullptr;
    QProcessEnvironment environment;
    if (onSway) {
        environment.insert("MURMEL_BACKEND", "wayland");
    }
    MurmelUnderTest murmel({}, {}, environment);
    qint64 pid = murmel.murmel().pid();
    pump(2s);

    Share idle = measure(pid, seconds);
    std::printf(
        "%s\n  idle orb:       main thread %.2f %% of a core (%.0f wakeups/s), whole process "
        "%.2f %%\n",
        setup, idle.mainThread, idle.wakeups, idle.process);

    // Held: push-to-talk keeps listening.
    std::unique_ptr<XTestKeys> keys = onSway ? nullptr : std::make_unique<XTestKeys>();
    std::unique_ptr<WtypeHold> hold;
    if (keys) {
        keys->press(keycode::rightSuper);
    } else {
        hold = std::make_unique<WtypeHold>(QStringList{"-P", "Super_R", "-M", "logo"},
                                           QStringList{"-p", "Super_R", "-m", "logo"});
    }
    auto speech = startPlayingIntoMicrophone(recording("0870").file);
    pump(500ms);
    Share dictating = measure(pid, std::min(seconds, std::chrono::seconds(8)));
    if (keys) {
        keys->release(keycode::rightSuper);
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
        measureOnce("on sway (layer-shell surfaces):", seconds);
        return 0;
    }

    // Without a compositing manager the orb's window is shaped as it changes.
    measureOnce("without a compositing manager (shaped window):", seconds);

    // With one, the window's own alpha does the work.
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    if (!compositor.waitForStarted(3000)) {
        std::printf("with a compositing manager: xcompmgr not installed, not measured\n");
        return 0;
    }
    pump(1s);
    measureOnce("with a compositing manager (xcompmgr):", seconds);
    compositor.terminate();
    compositor.waitForFinished(3000);
    return 0;
}
