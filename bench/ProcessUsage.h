// What this process has used so far: CPU time of all its threads, and its
// resident memory now and at its peak.
#pragma once

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

struct CpuTime {
    double user = 0;
    double system = 0;
    double Total() const { return user + system; }
};

// CPU seconds of every thread of this process so far (children not counted).
inline CpuTime ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// CPU seconds of the children that have ended and been waited for.
inline double EndedChildrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times the threads of this process gave up the CPU to wait (each wait a
// wake-up later), and were made to give it up.
struct ContextSwitches {
    long voluntary = 0;
    long involuntary = 0;
};

inline ContextSwitches ProcessContextSwitches()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

// The highest resident set size so far, in MiB.
inline double PeakRssMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// The resident set size now, in MiB (0 when /proc cannot be read).
inline double CurrentRssMiB()
{
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        long size = 0;
        if (std::fscanf(statm, "%ld %ld", &size, &pages) != 2)
            pages = 0;
        std::fclose(statm);
    }
    return static_cast<double>(pages) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// CPU used by this process over a stretch of wall-clock time, as a share of one core.
class CpuMeter {
public:
    CpuMeter() : m_cpu(ProcessCpuSeconds()), m_wall(std::chrono::steady_clock::now()) {}
    double CpuSeconds() const { return Used().Total(); }
    // User and system time since the start.
    CpuTime Used() const
    {
        const CpuTime now = ProcessCpuSeconds();
        return {now.user - m_cpu.user, now.system - m_cpu.system};
    }
    double WallSeconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
    }
    // Percent of one core.
    double Percent() const
    {
        const double wall = WallSeconds();
        return wall > 0 ? 100.0 * CpuSeconds() / wall : 0.0;
    }

private:
    CpuTime m_cpu;
    std::chrono::steady_clock::time_point m_wall;
};

}  // namespace bench
