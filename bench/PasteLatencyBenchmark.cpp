// Time from letting go of a push-to-talk hold to the text appearing in the
// receiving window, with Murmel running as its own process on the private
// desktop of scripts/with-desktop. Prints every run and the median.
// Run: scripts/with-desktop build/release/bench/PasteLatencyBenchmark [runs]
// Inside a sway session (SWAYSOCK set, see scripts/in-sway) Murmel runs on its
// Wayland backend and the shortcut is typed through wtype on sway's binding.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "desktop/support/DesktopHarness.h"

using namespace std::chrono_literals;
using namespace murmel::desktop;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const bool onSway = std::getenv("SWAYSOCK") != nullptr;
    QProcessEnvironment environment;
    if (onSway) {
        environment.insert("MURMEL_BACKEND", "wayland");
    }
    MurmelUnderTest murmel({}, {}, environment);
    std::unique_ptr<XTestKeys> keys = onSway ? nullptr : std::make_unique<XTestKeys>();
    auto speech = recording("0880");
    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        // The receiving window keeps what it got; each run adds to it.
        const std::size_t before = murmel.receivedText().size();
        std::unique_ptr<WtypeHold> hold;
        if (keys) {
            keys->press(keycode::rightSuper);
        } else {
            hold = std::make_unique<WtypeHold>(QStringList{"-P", "Super_R", "-M", "logo"},
                                               QStringList{"-p", "Super_R", "-m", "logo"});
        }
        pump(300ms);
        playIntoMicrophone(speech.file);
        pump(200ms);
        auto released = std::chrono::steady_clock::now();
        if (keys) {
            keys->release(keycode::rightSuper);
        } else {
            hold->release();
        }
        if (!waitUntil([&] { return murmel.receivedText().size() > before; }, 5s)) {
            std::printf("run %d: no text\n", run + 1);
            continue;
        }
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - released)
                .count();
        latencies.push_back(ms);
        std::printf("run %d: %.0f ms  \"%s\"\n", run + 1, ms,
                    murmel.receivedText().substr(before).c_str());
        pump(1500ms);  // let the clipboard restore happen before the next run
    }
    if (latencies.empty()) {
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("release-to-text latency: median %.0f ms, min %.0f ms, max %.0f ms over %zu runs\n",
                latencies[latencies.size() / 2], latencies.front(), latencies.back(),
                latencies.size());
    return 0;
}
