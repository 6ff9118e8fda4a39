// A recording: what the line brought, written to disk while it comes, as a
// folder of files side by side. Each piece of a recording is three files
// whose names start with the piece's UTC start and the port
// ("20261216T112233.456Z-COM9", Rotation.h):
//   .csv    the value table, as `velmora-cli monitor --csv` prints it
//   .bin    every byte read, in order, unchanged (`velmora-cli decode`)
//   .times  for every read its place in the .bin and its time (ReadTimes.h)
// and one metadata file for the whole recording, named after its first
// piece (.json, RecordingMetadata.h): program, port, device, start and end,
// how it ended, the commands sent, the instrument's answer to Hello, the
// line-health counters at the end and the pieces. While a channel
// configuration is in force the metadata holds it, and the alarm transitions
// go into one more file beside the pieces, named after the first
// (.alarms.jsonl): one JSON object a line (AlarmNewsJson.h in the session),
// made when the first line comes, written, synced and cut back on a failure
// as the rows are, so a kill leaves every line but the last whole.
//
// The Recorder follows the typed stream from the console's start, so it can
// be started and stopped at any time. The reader thread only appends to
// memory; a thread of the recorder's own writes with plain write() every
// 100 ms (a kill loses nothing written), and a second one syncs the files to
// disk every 500 ms and replaces the metadata, so a disk slow to sync never
// holds the writes back, and a power cut loses at most the last second. Rows
// are appended whole, the capture before its read times, so after a kill
// the files agree up to their last whole read.
//
// When a write fails (disk full, the folder gone) the recording stops: the
// files are cut back to their last whole read and row, the metadata says
// "failed" and why (written into room kept aside for it, so a full disk
// does not keep it from saying so: MetadataFile.h), the callback is told,
// and the console goes on. A recording that ends otherwise than asked (its
// port never opened) is stopped with StopFailed and says so the same way.
//
// A piece that begins inside a frame carries the frame's earlier bytes in
// its read times (ReadTimes.h), and a port opened again (which empties the
// reader's buffer) begins a new piece: so every piece decodes on its own to
// the very rows it holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/LeafMutex.h"
#include "recording/MetadataFile.h"
#include "recording/RecordingMetadata.h"
#include "recording/Rotation.h"
#include "workers/LineEvents.h"

class LineHealth;

struct RecordingOptions {
    std::string directory;    // created when missing
    int portNumber = 9;
    std::string device;       // what COM<n> reached
    std::string program = "velmora";
    std::string version;
    // A size rotation of at least MIN_ROTATION_BYTES.
    Rotation rotation;
    // Counters put into the metadata at the end; none when null.
    const LineHealth* health = nullptr;
    // The channel configuration in force as JSON text, for the metadata.
    std::optional<std::string> configuration;
    // Told once, on the recorder's thread, when the recording stops by
    // itself because a write failed; the message says what and why.
    std::function<void(const std::string& message)> onFailed;
};

class Recorder : public LineObserver {
public:
    Recorder() = default;
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates the folder, the first piece and the metadata, and starts.
    // False with a message when they cannot be written, or the rotation is
    // smaller than a piece may be (nothing is started).
    bool Start(const RecordingOptions& options, std::string& error);
    // Writes what is left, syncs, and completes the metadata (end time,
    // line-health counters, "ended"). False with the message when a write
    // failed on the way (the recording had stopped there, and its metadata
    // says "failed"). Safe to call more than once.
    bool Stop(std::string* error = nullptr);
    // The same for a recording that did not go as asked (its port never
    // opened): the metadata says "failed" with reason as its message.
    void StopFailed(const std::string& reason);

    // Started and not stopped (neither by Stop nor by a failure).
    bool IsRecording() const;
    const std::string& Directory() const { return m_options.directory; }
    // The metadata file of the current (or last) recording.
    std::string MetadataPath() const;
    // The newest pieces written so far (the current one included), oldest
    // first: up to PIECES_LISTED of them, as the metadata lists them.
    std::vector<std::string> PieceStems() const;

    // A new channel configuration (JSON text; none: alarms off), for the
    // metadata. Any thread.
    void SetConfiguration(std::optional<std::string> configuration);
    // Lines for the alarms file, each one JSON object without its line end,
    // in order. Any thread; nothing while not recording.
    void RecordAlarms(const std::vector<std::string>& lines);
    // The alarms file, once the first line has made it ("" before).
    std::string AlarmsPath() const;

    void OnChunkRead(const ChunkRead& event) override;
    void OnValueReport(const ValueReportSeen& event) override;
    void OnFrameTaken(const FrameTaken& event) override;
    // The reader empties its buffer when a port is opened again: the
    // next read begins a new piece, so no decode joins two connections.
    void OnBytesDropped(const BytesDropped& event) override;
    void OnFrameSent(const FrameSent& event) override;

private:
    enum class State { Idle, Running, Failed, Stopped };

    // What the reader thread has appended for the writer: the bytes of one
    // piece (a new piece starts a new block).
    struct Block {
        bool opensPiece = false;
        std::chrono::system_clock::time_point pieceStart;
        std::string capture;
        std::string times;
        std::string csv;
        std::string alarms;  // whole lines of the alarms file
        std::uint64_t reads = 0;
        std::uint64_t rows = 0;
    };

    // The writer's side of the current piece.
    struct Piece {
        std::string stem;
        std::chrono::system_clock::time_point start;
        int fds[3] = {-1, -1, -1};           // bin, times, csv
        std::uint64_t sizes[3] = {0, 0, 0};  // written whole
        std::uint64_t reads = 0;
        std::uint64_t rows = 0;
    };

    Block& Current() REQUIRES(m_mutex);
    void WriterLoop() EXCLUDES(m_mutex, m_syncMutex);
    // Opens a new piece's files (headers written) under a name no piece has
    // had; false with m_strError set.
    bool OpenPiece(std::chrono::system_clock::time_point start) EXCLUDES(m_mutex);
    // Appends a read to the pending blocks, beginning a piece where one is
    // due.
    void Append(const ChunkRead& event) REQUIRES(m_mutex);
    // Syncs and closes the current piece's files; false with m_strError set
    // when the sync failed.
    bool ClosePiece(std::chrono::system_clock::time_point end) REQUIRES(m_syncMutex);
    bool WriteBlock(const Block& block) EXCLUDES(m_mutex, m_syncMutex);
    // Appends lines to the alarms file, making it first; false with
    // m_strError set (the file cut back to its last whole line).
    bool WriteAlarms(const std::string& lines) EXCLUDES(m_mutex, m_syncMutex);
    void SyncerLoop() EXCLUDES(m_syncMutex);
    // The writer hands the current piece's files and the metadata's next
    // text to the syncer.
    void ShareWithSyncer(const std::string* metadata) EXCLUDES(m_syncMutex);
    // The metadata now; the end time and line-health counters when final.
    std::string MetadataJson(bool final) EXCLUDES(m_mutex, m_syncMutex);
    // Ends a recording that went wrong: m_strError is why. The files stay
    // as written; the metadata says "failed" and why.
    // tell: the callback is told (a failure the recording came upon by
    // itself).
    void Fail(bool tell) EXCLUDES(m_mutex, m_syncMutex);
    // Stop and StopFailed: failure, when given, is why the recording did
    // not go as asked.
    bool Finish(const std::string* failure, std::string* error) EXCLUDES(m_mutex, m_syncMutex);
    void CloseFiles();

    RecordingOptions m_options;
    std::chrono::steady_clock::time_point m_startMono;
    std::chrono::system_clock::time_point m_startUtc;
    std::string m_strMetadataName;

    // Shared by the reader, the senders, the writer and the caller of
    // Start and Stop. A leaf: nothing else is locked while it is held.
    mutable LeafMutex m_mutex;
    std::condition_variable m_wake;
    State m_state GUARDED_BY(m_mutex) = State::Idle;
    bool m_bStopping GUARDED_BY(m_mutex) = false;
    bool m_bBegun GUARDED_BY(m_mutex) = false;  // the first read came (the times header is out)
    std::uint32_t m_nPiece GUARDED_BY(m_mutex) = 0;
    std::deque<Block> m_pending GUARDED_BY(m_mutex);
    std::uint64_t m_nPieceOffset GUARDED_BY(m_mutex) = 0;  // capture bytes of the current piece
    std::uint64_t m_nPieceBytes GUARDED_BY(m_mutex) = 0;   // the current piece's three files
    std::chrono::system_clock::time_point m_rotateAt GUARDED_BY(m_mutex);
    std::chrono::system_clock::time_point m_readUtc GUARDED_BY(m_mutex);
    std::int64_t m_nReadNs GUARDED_BY(m_mutex) = 0;
    bool m_bAwaitingHello GUARDED_BY(m_mutex) = false;
    std::optional<std::string> m_hello GUARDED_BY(m_mutex);
    std::vector<SentCommand> m_commands GUARDED_BY(m_mutex);
    bool m_bMetadataDirty GUARDED_BY(m_mutex) = false;
    std::deque<std::string> m_stems GUARDED_BY(m_mutex);  // the newest pieces'
    std::string m_strFailure GUARDED_BY(m_mutex);  // Failed: why
    std::optional<std::string> m_configuration GUARDED_BY(m_mutex);
    std::string m_strAlarmsName GUARDED_BY(m_mutex);  // once made

    // The reader thread's alone: the bytes from the last frame start on
    // while no frame end followed it (up to MAX_CARRY; longer ones are
    // never taken, so nothing of them is carried).
    std::string m_openFrame;
    bool m_bInsideFrame = false;
    bool m_bEmptied = false;  // the buffer was emptied before the next read

    // The writer thread's (and Start's before it runs, Stop's after it ends).
    std::thread m_writer;
    Piece m_piece;
    PieceHistory m_history;
    // The last name's time and port, and how many pieces have taken it.
    std::string m_strLastStem;
    int m_nLastStemCount = 0;
    std::string m_strError;
    std::chrono::steady_clock::time_point m_lastMetadata;
    int m_alarmsFd = -1;
    std::uint64_t m_alarmsSize = 0;  // written whole

    // Shared by the writer and the syncer (m_syncMutex is held across a
    // sync, so the writer closes a piece's files only between syncs). A
    // leaf as well: never held together with m_mutex.
    std::thread m_syncer;
    LeafMutex m_syncMutex;
    std::condition_variable m_syncWake;
    bool m_bSyncStop GUARDED_BY(m_syncMutex) = false;
    int m_syncFds[3] GUARDED_BY(m_syncMutex) = {-1, -1, -1};
    int m_syncAlarmsFd GUARDED_BY(m_syncMutex) = -1;
    std::string m_syncAlarmsPath GUARDED_BY(m_syncMutex);
    std::string m_syncPaths[3] GUARDED_BY(m_syncMutex);
    bool m_bUnsynced GUARDED_BY(m_syncMutex) = false;
    std::optional<std::string> m_nextMetadata GUARDED_BY(m_syncMutex);
    MetadataFile m_metadataFile GUARDED_BY(m_syncMutex);
    // The first sync or metadata write that failed.
    std::string m_strSyncError GUARDED_BY(m_syncMutex);
};
