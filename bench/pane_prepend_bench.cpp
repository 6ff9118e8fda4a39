// Cost of putting one typical "Read:" line in front of a pane, with the pane
// short (1,000 lines) and full (100,000 lines, where every prepend also cuts
// the oldest line), and the cost of a view's catch-up (ChangesSince) for one
// refresh tick's worth of new lines at both sizes. Prints nanoseconds per
// operation and the full/short ratio, which should stay at 2 or below.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "console/PaneText.h"

namespace {

using Clock = std::chrono::steady_clock;

// A chunk of 8 bytes as the reader logs it: 39 bytes.
const CString kReadLine = "Read:129 127 100 101 129 127 100 101 \r\n";
// Lines a busy line adds in one 300 ms tick (a read pass every ~10 ms).
constexpr int LINES_PER_TICK = 30;

volatile std::int64_t g_sink = 0;  // keeps results alive

void Fill(CPaneText& pane, int lines)
{
    for (int i = 0; i < lines; ++i)
        pane.AddFront(kReadLine);
}

double PrependNanoseconds(int paneLines)
{
    CPaneText pane;
    Fill(pane, paneLines);
    constexpr int rounds = 200000;
    // A pane below the cap would grow past paneLines; measure in batches and
    // refill so the length stays near paneLines.
    const bool belowCap = paneLines < MAX_PANE_LINES;
    double total = 0;
    int measured = 0;
    while (measured < rounds) {
        const int batch = belowCap ? 1000 : rounds;
        if (belowCap) {
            pane.Empty();
            Fill(pane, paneLines);
        }
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
            pane.AddFront(kReadLine);
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        measured += batch;
        g_sink = g_sink + pane.GetLength();
    }
    return total / measured;
}

double ChangesNanoseconds(int paneLines)
{
    CPaneText pane;
    Fill(pane, paneLines);
    constexpr int ticks = 2000;
    double total = 0;
    for (int t = 0; t < ticks; ++t) {
        const CPaneText::Revision shown = pane.CurrentRevision();
        Fill(pane, LINES_PER_TICK);
        const auto start = Clock::now();
        const CPaneText::Changes changes = pane.ChangesSince(shown);
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        g_sink = g_sink + changes.added.GetLength() + changes.length;
        if (paneLines < MAX_PANE_LINES && t % 30 == 29) {
            pane.Empty();  // keep the short pane short
            Fill(pane, paneLines);
        }
    }
    return total / ticks;
}

}  // namespace

// The median of several alternating rounds of both sizes: this machine is
// shared and noisy, and one slow round should not decide a ratio.
template <typename Measure>
std::pair<double, double> MedianPair(Measure measure, int shortLines, int fullLines)
{
    constexpr int kRounds = 5;
    std::vector<double> shorts, fulls;
    for (int r = 0; r < kRounds; ++r) {
        shorts.push_back(measure(shortLines));
        fulls.push_back(measure(fullLines));
    }
    std::sort(shorts.begin(), shorts.end());
    std::sort(fulls.begin(), fulls.end());
    return {shorts[kRounds / 2], fulls[kRounds / 2]};
}

int main()
{
    constexpr int kShort = 1000;
    constexpr int kFull = static_cast<int>(MAX_PANE_LINES);

    // Warm up allocators and caches once.
    PrependNanoseconds(kShort);

    const auto [prependShort, prependFull] = MedianPair(PrependNanoseconds, kShort, kFull);
    std::printf("(medians of 5 rounds)\n");
    std::printf("prepend of one %d-byte line, pane of %6d lines: %8.1f ns\n",
                kReadLine.GetLength(), kShort, prependShort);
    std::printf("prepend of one %d-byte line, pane of %6d lines: %8.1f ns (cuts the oldest line)\n",
                kReadLine.GetLength(), kFull, prependFull);
    std::printf("ratio full/short: %.2f (goal <= 2)\n", prependFull / prependShort);

    const auto [changesShort, changesFull] = MedianPair(ChangesNanoseconds, kShort, kFull);
    std::printf("ChangesSince after %d new lines, pane of %6d lines: %8.1f ns\n",
                LINES_PER_TICK, kShort, changesShort);
    std::printf("ChangesSince after %d new lines, pane of %6d lines: %8.1f ns\n",
                LINES_PER_TICK, kFull, changesFull);
    std::printf("ratio full/short: %.2f\n", changesFull / changesShort);
    return 0;
}
