// Timing of the orb mesh: building the icosphere once per orb view, and the
// wobble of every vertex on each drawn frame (up to 60 per second).
#include <chrono>
#include <cstdio>

#include "orb/Icosphere.h"
#include "orb/OrbWobble.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gives the mean over all repetitions, so one slow pass is averaged in and not shown; repetitions
// must not be zero.
double microsecondsSince(Clock::time_point start, int repetitions) {
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    return elapsed.count() / repetitions;
}

}  // namespace

int main() {
    using murmel::Icosphere;

    constexpr int kBuilds = 200;
    std::size_t edges = 0;
    auto start = Clock::now();
    for (int i = 0; i < kBuilds; ++i) {
        // Summing the edge counts keeps every build's result in use; the printout divides by
        // kBuilds to get back one mesh's count.
        edges += Icosphere(3).edges().size();
    }
    const double buildMicros = microsecondsSince(start, kBuilds);

    const Icosphere mesh(3);
    constexpr int kFrames = 6000;
    double sum = 0.0;
    start = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        // Moves on by 1/60 per frame, so 6000 frames run from 0 to just under 100.
        const double phase = frame / 60.0;
        for (const murmel::Vec3& v : mesh.vertices()) {
            // The sum is printed at the end, so the optimiser cannot drop these calls as unused.
            sum += murmel::orbWobble(v, phase);
        }
    }
    const double frameMicros = microsecondsSince(start, kFrames);

    std::printf("Icosphere(3) build: %.1f us (%zu vertices, %zu edges)\n", buildMicros,
                mesh.vertices().size(), edges / kBuilds);
    // A 1/60 s frame lasts about 16667 us, so 50 us would print as 0.300%.
    std::printf("orbWobble over %zu vertices: %.2f us per frame (%.3f%% of a 1/60 s frame)\n",
                mesh.vertices().size(), frameMicros, frameMicros / (1e6 / 60.0) * 100.0);
    std::printf("checksum %.6f\n", sum);
    return 0;
}
