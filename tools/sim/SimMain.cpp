// velmora-sim: a simulated instrument on a pseudo-terminal.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "Replay.h"
#include "SimOptions.h"
#include "Simulator.h"
#include "options/OptionParser.h"

namespace {

int g_stopPipe[2] = {-1, -1};

// Only a write to the self-pipe here: the loop notices it and cleans up
// (the COM entry is removed) outside the handler.
void OnStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

bool InstallStopSignals()
{
    if (::pipe2(g_stopPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    SimOptions options;
    std::string error;
    if (!ParseSimOptions(argc, argv, options, error))
        return ReportBadArguments("velmora-sim", error);
    if (options.help) {
        std::fputs(SimUsage(), stdout);
        return 0;
    }
    if (!InstallStopSignals()) {
        std::perror("velmora-sim: cannot set up signal handling");
        return 1;
    }
    if (!options.replayPath.empty()) {
        Replayer replayer(options, g_stopPipe[0]);
        return replayer.Run();
    }
    Simulator simulator(options, g_stopPipe[0]);
    return simulator.Run();
}
