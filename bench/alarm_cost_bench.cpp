// What following the alarms costs the reader: its whole pass (ProcessReadResult
// in 8-byte reads, texts built, statistics, locks) over a stream of 16-channel
// value reports, with no follower, with the session's alarm watch and no
// configuration, and with the watch on 16 channels of 4 limits each (a scale
// from raw to units, deadband and delay). Rounds alternate, so the machine's
// other load falls on all three alike; the figure is the ratio of the
// medians, measured in this run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "session/AlarmWatch.h"
#include "support/Frames.h"
#include "support/SeededRandom.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

using velmoratest::AppendFrame;
using velmoratest::Bytes;
using velmoratest::SeededRandom;
using Clock = std::chrono::steady_clock;

constexpr int CHUNK = 8;
constexpr int CHANNELS = 16;

// Readings wander about 32768 so that the limits below are crossed now and
// then: transitions happen, as on a real line with alarms.
Bytes Reports(std::size_t size)
{
    SeededRandom random(11);
    Bytes stream;
    std::uint8_t seq = 0;
    std::vector<int> level(CHANNELS, 32768);
    while (stream.size() < size) {
        Bytes message{'V', seq++};
        for (int channel = 0; channel < CHANNELS; ++channel) {
            int& value = level[static_cast<std::size_t>(channel)];
            value = std::clamp(value + random.Between(-300, 300), 20000, 45000);
            message.push_back(static_cast<std::uint8_t>(channel));
            message.push_back(static_cast<std::uint8_t>(value & 0xFF));
            message.push_back(static_cast<std::uint8_t>(value >> 8));
            message.push_back(0);
        }
        AppendFrame(stream, message);
    }
    return stream;
}

AlarmConfiguration FourLimitsEach()
{
    AlarmConfiguration configuration;
    for (ChannelConfiguration& channel : configuration.channels) {
        channel.present = true;
        channel.scale.kind = ChannelScale::Kind::Linear;
        channel.scale.gain = 0.01;
        channel.scale.offset = -5;
        channel.limits.limit = {360.0, 340.0, 300.0, 280.0};  // HH, H, L, LL in units
        channel.limits.deadband = 2;
        channel.limits.delay = 2;
    }
    return configuration;
}

double PassSeconds(const Bytes& stream, LineObserver* observer)
{
    PlainWorkerHost host;
    auto context = std::make_unique<ReceiveContext>();
    context->m_pDialog = &host;
    context->m_pObserver = observer;
    CString log;
    const auto begin = Clock::now();
    for (std::size_t position = 0; position < stream.size(); position += CHUNK) {
        const int count = static_cast<int>(std::min<std::size_t>(CHUNK, stream.size() - position));
        log.Empty();
        ProcessReadResult(*context, stream.data() + position, count, log);
    }
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const Bytes stream = Reports(quick ? 2'000'000 : 8'000'000);
    const int rounds = quick ? 5 : 9;
    const double reports = static_cast<double>(stream.size()) / 134.0;

    std::vector<double> none, idle, limits;
    std::uint64_t transitions = 0;
    for (int round = 0; round < rounds; ++round) {
        none.push_back(PassSeconds(stream, nullptr));
        AlarmWatch unconfigured;
        idle.push_back(PassSeconds(stream, &unconfigured));
        AlarmWatch watch;
        watch.SetConfiguration(FourLimitsEach());
        limits.push_back(PassSeconds(stream, &watch));
        transitions = watch.Snapshot().transitions;
    }
    const double plain = Median(none), unconfigured = Median(idle), watched = Median(limits);
    std::printf("alarm cost: the reader's pass over %.0f value reports of 16 channels, median of %d rounds\n",
                reports, rounds);
    std::printf("  no follower:                        %8.2f us a report\n", 1e6 * plain / reports);
    std::printf("  alarm watch, no configuration:      %8.2f us a report\n", 1e6 * unconfigured / reports);
    std::printf("  alarm watch, 16 channels x 4 limits: %7.2f us a report   (%llu transitions a round)\n",
                1e6 * watched / reports, static_cast<unsigned long long>(transitions));
    std::printf("  16 x 4 limits / none: %.3f   goal <= 1.10   %s\n", watched / plain,
                watched / plain <= 1.10 ? "met" : "NOT MET");
    std::printf("  no configuration / none: %.3f\n", unconfigured / plain);
    return 0;
}
