// Time from letting go of a push-to-talk hold to the text appearing in the
// receiving window, with Murmel running as its own process on the private
// desktop of scripts/with-desktop. Prints every run and the median.
// Run: scripts/with-desktop build/release/bench/PasteLatencyBenchmark [runs]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "desktop/support/DesktopHarness.h"

using namespace std::chrono_literals;
using namespace murmel::desktop;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    MurmelUnderTest murmel;
    XTestKeys keys;
    auto speech = recording("0880");
    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        // The receiving window keeps what it got; each run adds to it.
        const std::size_t before = murmel.receivedText().size();
        keys.press(keycode::rightSuper);
        pump(300ms);
        playIntoMicrophone(speech.file);
        pump(200ms);
        auto released = std::chrono::steady_clock::now();
        keys.release(keycode::rightSuper);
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
