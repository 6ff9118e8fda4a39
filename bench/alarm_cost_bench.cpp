// What following the alarms costs the reader: its whole pass (ProcessReadResult
// in 8-byte reads, texts built, statistics, locks) over a stream of 16-channel
// value reports, with no follower, with the session's alarm watch and no
// configuration, and with the watch on 16 channels of 4 limits each (a scale
// from raw to units, deadband and delay) and a listener that writes every
// transition and the list as the session does for the recording and the
// broker. Rounds alternate, so the machine's other load falls on all three
// alike; the figure is the ratio of the medians, measured in this run.
//
// Time on a loaded machine moves with its load, so the same passes are
// also counted in instructions: the benchmark runs itself under valgrind's
// callgrind (where valgrind is installed), once with no follower and once
// with the 16 x 4 limits, counting only the pass (--toggle-collect), and
// prints the ratio of the counts (goal <= 1.03).
//   alarm_cost_bench [--quick]
//   alarm_cost_bench --pass none|limits   one pass, for the count
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "session/AlarmNewsJson.h"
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

// What the session's listener does with the news, short of handing it on.
struct WritingListener : AlarmListener {
    void OnAlarmNews(const AlarmNews& news) override
    {
        for (const TimedAlarmTransition& transition : news.transitions)
            bytes += AlarmEventJson(news.configuration, transition).size();
        if (news.listed)  // the reader's news leaves the list to the front end's thread
            bytes += ActiveAlarmsJson(news.configuration, news.active).size();
    }
    std::size_t bytes = 0;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One pass: no follower ("none"), the watch without a configuration as
// every session has it ("idle"), or the 16 x 4 limits ("limits"): what
// callgrind counts.
int OnePass(const std::string& which)
{
    const Bytes stream = Reports(1'000'000);
    WritingListener listener;
    AlarmWatch watch;
    watch.SetListener(&listener);
    if (which == "limits")
        watch.SetConfiguration(FourLimitsEach());
    PassSeconds(stream, which == "none" ? nullptr : &watch);
    return 0;
}

// The instructions callgrind counted inside PassSeconds for one pass; 0
// when it could not run.
std::uint64_t CountedInstructions(const std::string& self, const std::string& which)
{
    const std::string out = "/tmp/alarm_cost_bench." + std::to_string(::getpid()) + "." + which + ".callgrind";
    const std::string command = "valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*PassSeconds*' "
                                "--callgrind-out-file=" + out + " '" + self + "' --pass " + which +
                                " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return 0;
    std::ifstream in(out);
    std::string line;
    std::uint64_t total = 0;
    while (std::getline(in, line))
        if (line.rfind("summary: ", 0) == 0 || line.rfind("totals: ", 0) == 0)
            total = std::strtoull(line.c_str() + line.find(' ') + 1, nullptr, 10);
    std::remove(out.c_str());
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--pass")
        return OnePass(argv[2]);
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
        WritingListener listener;
        AlarmWatch watch;
        watch.SetListener(&listener);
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
    std::printf("  time, 16 x 4 limits / none: %.3f   goal <= 1.10   %s\n", watched / plain,
                watched / plain <= 1.10 ? "met" : "NOT MET");
    std::printf("  time, no configuration / none: %.3f\n", unconfigured / plain);

    // The same passes counted in instructions, which the machine's load does not move.
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string program = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
    std::uint64_t counted[3] = {0, 0, 0};
    const char* const passes[3] = {"none", "idle", "limits"};
    for (int i = 0; i < 3 && !program.empty(); ++i)
        if ((counted[i] = CountedInstructions(program, passes[i])) == 0)
            break;
    if (counted[0] == 0 || counted[1] == 0 || counted[2] == 0) {
        std::printf("  instructions: not counted (valgrind's callgrind did not run)\n");
        return 0;
    }
    const auto ratio = [&](int a, int b) { return static_cast<double>(counted[a]) / static_cast<double>(counted[b]); };
    std::printf("  instructions of one pass over %.0f reports (callgrind): no follower %llu, watch without a "
                "configuration %llu, 16 x 4 limits %llu\n",
                1'000'000 / 134.0, static_cast<unsigned long long>(counted[0]),
                static_cast<unsigned long long>(counted[1]), static_cast<unsigned long long>(counted[2]));
    std::printf("  instructions, 16 x 4 limits / without a configuration: %.4f   goal <= 1.03   %s\n", ratio(2, 1),
                ratio(2, 1) <= 1.03 ? "met" : "NOT MET");
    std::printf("  instructions, 16 x 4 limits / no follower: %.4f\n", ratio(2, 0));
    return 0;
}
