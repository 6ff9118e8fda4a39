// The simulator's event loop: reads command frames from the line, answers
// them, streams value reports, and unplugs and re-plugs the line on request.
// While no program has the line open, the instrument talks to nobody: the
// stream pauses and nothing is written.
#pragma once

#include <memory>
#include <optional>

#include "FrameRecorder.h"
#include "InstrumentModel.h"
#include "LineWriter.h"
#include "PtyLine.h"
#include "SimOptions.h"
#include "WireEncoder.h"
#include "protocol/ReceiveBuffer.h"

class Simulator {
public:
    // stopFd becomes readable when the simulator is to end (signal self-pipe).
    Simulator(const SimOptions& options, int stopFd);

    // Runs until stopFd is readable or the line was hung up for good.
    // Returns the exit status: 0, or 1 when the line cannot be set up.
    int Run();

private:
    bool PlugIn();
    void Unplug();
    void ReadCommands();
    void Send(const std::vector<Message>& messages);
    bool StreamDue(SimClock::time_point now) const;
    // Notices a console opening or closing the line.
    void FollowListener(SimClock::time_point now);

    // The steps of one turn of Run's loop, in their order. The first two
    // give the exit status when the run ends there.
    std::optional<int> HangUpWhenDue(SimClock::time_point now);
    std::optional<int> ReturnWhenDue(SimClock::time_point now);
    // Queues the stream reports due by now: one per turn at a set rate, as
    // many as the backlog allows at rate 0.
    void StreamDueReports(SimClock::time_point now);
    // Writes what the writer may write now; false after a write error that
    // ends the run.
    bool WritePending(SimClock::time_point now);
    // The latest moment the loop may sleep to, given what is scheduled.
    SimClock::time_point NextWake(SimClock::time_point now) const;
    enum class Wake { Continue, Stop, Failed };
    // Sleeps until wakeAt, a stop signal or the line needs attention; reads
    // the commands that came meanwhile.
    Wake WaitUntil(SimClock::time_point wakeAt);

    SimOptions m_options;
    int m_nStopFd;
    SimClock::time_point m_start;

    FrameRecorder m_recorder;
    InstrumentModel m_model;
    WireEncoder m_encoder;
    LineWriter m_writer;
    PtyLine m_line;
    PublishedPortEntry m_entry;
    std::unique_ptr<ReceiveBuffer> m_receive;

    SimClock::time_point m_nextReport;
    bool m_bListener = false;  // some program has the line open
    bool m_bLineFull = false;  // the last write found the pseudo-terminal full
    std::optional<SimClock::time_point> m_hangupAt;
    std::optional<SimClock::time_point> m_returnAt;
};
