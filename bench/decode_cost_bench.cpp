// What one loadencoded costs a game, per minute of the file's audio, through
// the real library: libcantrelle.so (libsndfile) natively, Cantrelle.dll
// (Media Foundation, and the built-in Ogg decoders) under Wine. The same
// file builds for both; bench/decode_speed.sh runs it beside the
// command-line decoders.
//
//   decode_cost_bench SECONDS REPEATS FILE...
//
// SECONDS is the length of every file's audio. Each file is loaded REPEATS
// times (unloaded in between); one line per file: its name, then the
// median, fastest and slowest load in milliseconds per minute of audio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "cantrelle.h"

namespace {

void printLine(const char* line) { std::fputs(line, stderr); }

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.0;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 0;
    if (!(seconds > 0.0) || repeats < 1 || argc < 4) {
        std::fprintf(stderr, "usage: decode_cost_bench SECONDS REPEATS FILE...\n");
        return 2;
    }
    setlogfunc(0, printLine);
    for (int f = 3; f < argc; ++f) {
        std::ifstream in(argv[f], std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.empty()) {
            std::fprintf(stderr, "cannot read %s\n", argv[f]);
            return 1;
        }
        std::vector<double> perMinute;
        for (int r = 0; r < repeats; ++r) {
            const auto start = std::chrono::steady_clock::now();
            const int32_t id = loadencoded(bytes.data(), bytes.size(), 0, 1.0f, 0.0f, argv[f]);
            const auto end = std::chrono::steady_clock::now();
            if (id < 0) return 1;  // the library said why
            unload(static_cast<uint32_t>(id));
            perMinute.push_back(std::chrono::duration<double, std::milli>(end - start).count() * 60.0 / seconds);
        }
        std::sort(perMinute.begin(), perMinute.end());
        std::printf("%s %.1f %.1f %.1f\n", argv[f], perMinute[perMinute.size() / 2], perMinute.front(),
                    perMinute.back());
    }
    return 0;
}
