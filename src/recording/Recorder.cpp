/*
 * Turns line events into files through two queues of work. The observer callbacks append to the
 * last Block of m_pending under m_mutex, WriterLoop swaps the blocks out and writes them with
 * WriteBlock, and SyncerLoop takes descriptors and metadata text from the writer under m_syncMutex
 * and brings them to disk. Start opens the first piece and the metadata before either thread runs,
 * and Finish joins the writer, then the syncer, before it closes anything. Piece, history and
 * m_strError carry no lock: they belong to the writer while it runs and to the caller of Start or
 * Stop otherwise. A failure on either thread ends up in Fail, which lets the first cause stand.
 */
#include "recording/Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "format/ReadTimes.h"
#include "format/ValueRows.h"
#include "health/LineHealth.h"
#include "platform/UtcTime.h"
#include "protocol/CommandFrames.h"
#include "recording/RecordingFiles.h"

namespace {

using std::chrono::steady_clock;
using std::chrono::system_clock;

constexpr auto WRITE_PERIOD = std::chrono::milliseconds(100);
constexpr auto SYNC_PERIOD = std::chrono::milliseconds(500);

// The position in this array is the index used for fds, sizes, m_syncFds, m_syncPaths and the
// parts in WriteBlock. It is also the order of writing there, so a change here must be made in all
// of them together.
const char* const kExtensions[3] = {".bin", ".times", ".csv"};
constexpr std::size_t BIN = 0, TIMES = 1, CSV = 2;

std::int64_t NanosecondsOf(system_clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

}  // namespace

// The threads must be joined before the members go: destroying a std::thread that is still
// joinable ends the program.
Recorder::~Recorder()
{
    Stop();
}

bool Recorder::Start(const RecordingOptions& options, std::string& error)
{
    // An earlier recording is ended even if the checks below then refuse the new one. From here on
    // no thread of the recorder runs, so the unlocked members can be reset freely.
    Stop();
    std::string directory = options.directory;
    // Paths are joined with "/" later, so trailing ones go: "/data//" becomes "/data", while "/"
    // alone keeps its one character.
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    if (directory.empty()) {
        error = "no folder to record into";
        return false;
    }
    if (options.rotation.kind == RotationKind::Size && options.rotation.bytes < MIN_ROTATION_BYTES) {
        error = "a rotation of " + std::to_string(options.rotation.bytes) + " bytes: " + RotationTooSmallText();
        return false;
    }
    if (!MakeDirectories(directory)) {
        error = FileErrorText("cannot create the folder", directory, errno);
        return false;
    }

    m_options = options;
    m_options.directory = directory;
    // Both clocks are read at the start. Read times are kept as nanoseconds since m_startMono,
    // which a step of the wall clock does not disturb, beside the UTC time used for names and
    // rotation.
    m_startMono = steady_clock::now();
    m_startUtc = system_clock::now();
    m_history.Clear();
    m_strLastStem.clear();
    m_nLastStemCount = 0;
    m_strError.clear();
    {
        LeafLock lock(m_mutex);
        m_pending.clear();
        m_commands.clear();
        m_stems.clear();
        m_hello.reset();
        m_bAwaitingHello = false;
        m_bStopping = false;
        m_bBegun = false;
        m_bMetadataDirty = false;
        m_strFailure.clear();
        m_configuration = options.configuration;
        m_strAlarmsName.clear();
    }
    m_alarmsFd = -1;
    m_alarmsSize = 0;
    if (!OpenPiece(m_startUtc)) {
        error = m_strError;
        return false;
    }
    m_strMetadataName = m_piece.stem + ".json";
    // The text is made before m_syncMutex is taken, because MetadataJson locks m_mutex and the two
    // are never held together.
    const std::string json = MetadataJson(false);
    bool written;
    {
        LeafLock lock(m_syncMutex);
        m_bSyncStop = false;
        m_bUnsynced = false;
        m_nextMetadata.reset();
        m_strSyncError.clear();
        m_syncAlarmsFd = -1;
        // The room for the metadata's last version first: a disk without
        // even that is no place to begin a recording.
        written = m_metadataFile.Open(m_options.directory, m_strMetadataName, error) &&
                  m_metadataFile.Replace(json, error);
        if (!written)
            m_metadataFile.Close();
    }
    if (!written) {
        CloseFiles();
        return false;
    }
    m_lastMetadata = steady_clock::now();
    ShareWithSyncer(nullptr);
    {
        LeafLock lock(m_mutex);
        m_nPiece = 0;
        m_nPieceOffset = 0;
        // The reader's count for size rotation covers all three files, so it starts with the rows
        // header that OpenPiece has already written.
        m_nPieceBytes = m_piece.sizes[CSV];
        m_rotateAt = RotationDue(m_options.rotation, m_startUtc);
        // Current() needs a block to return, so one is there before the state says Running. Events
        // that arrive before the writer thread starts simply wait in it.
        m_pending.emplace_back();
        m_state = State::Running;
    }
    m_writer = std::thread([this] { WriterLoop(); });
    m_syncer = std::thread([this] { SyncerLoop(); });
    return true;
}

bool Recorder::Stop(std::string* error)
{
    return Finish(nullptr, error);
}

void Recorder::StopFailed(const std::string& reason)
{
    Finish(&reason, nullptr);
}

// Returns true at once when nothing was started or an earlier call has finished. A recording that
// failed earlier skips the closing work, since Fail has already written its metadata; its files
// are closed and the stored reason is returned.
bool Recorder::Finish(const std::string* failure, std::string* error)
{
    {
        LeafLock lock(m_mutex);
        if (m_state == State::Idle)
            return true;
        // From here on new reads, rows, alarms and sent frames are ignored, so the writer's last
        // pass takes all there will be.
        m_bStopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    {
        LeafLock lock(m_syncMutex);
        // The syncer is stopped after the writer, which may hand it files until its last pass.
        // Whatever it leaves unsynced is covered by the fsync calls in ClosePiece and below.
        m_bSyncStop = true;
    }
    m_syncWake.notify_all();
    if (m_syncer.joinable())
        m_syncer.join();

    bool ok;
    {
        LeafLock lock(m_mutex);
        ok = m_state != State::Failed;
    }
    if (ok) {
        // What the writer left is on disk; end the last piece and the
        // metadata, whose last version goes into the room kept for it.
        {
            LeafLock lock(m_syncMutex);
            ok = ClosePiece(system_clock::now());
            m_syncAlarmsFd = -1;
        }
        // ClosePiece handles only the three files of a piece, so the alarms file gets its own last
        // sync here.
        if (ok && m_alarmsFd >= 0 && ::fsync(m_alarmsFd) != 0) {
            m_strError = FileErrorText("cannot write", AlarmsPath(), errno);
            ok = false;
        }
        // A reason from StopFailed is used only when the data reached the disk; otherwise the disk
        // error is the one kept. ok stays true on this path, since the stop itself went well.
        if (ok && failure != nullptr) {
            m_strError = *failure;
            Fail(false);
        } else if (ok) {
            const std::string json = MetadataJson(true);
            LeafLock lock(m_syncMutex);
            ok = m_metadataFile.ReplaceFromRoom(json, m_strError);
        }
        if (!ok)
            Fail(false);
    }
    CloseFiles();
    {
        LeafLock lock(m_syncMutex);
        m_metadataFile.Close();
    }
    {
        LeafLock lock(m_mutex);
        m_state = State::Idle;
    }
    if (!ok && error != nullptr)
        *error = m_strError;
    return ok;
}

// Called only while neither thread runs: by Start before they begin and by Finish after both are
// joined. After a good ClosePiece the piece's descriptors are already -1 and only the alarms file
// is left to close; after a failure the piece's files are closed here too.
void Recorder::CloseFiles()
{
    for (int& fd : m_piece.fds)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    {
        LeafLock lock(m_syncMutex);
        m_syncAlarmsFd = -1;
    }
    if (m_alarmsFd >= 0) {
        ::close(m_alarmsFd);
        m_alarmsFd = -1;
    }
}

void Recorder::SetConfiguration(std::optional<std::string> configuration)
{
    LeafLock lock(m_mutex);
    // Kept even while nothing is recorded, but Start replaces it with the configuration in its
    // options.
    m_configuration = std::move(configuration);
    if (m_state == State::Running)
        m_bMetadataDirty = true;
}

void Recorder::RecordAlarms(const std::vector<std::string>& lines)
{
    LeafLock lock(m_mutex);
    if (m_state != State::Running || m_bStopping)
        return;
    // The lines join whatever block is pending, even before the first read. Which piece that block
    // belongs to does not matter, as all alarms go to one file.
    std::string& out = Current().alarms;
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
}

std::string Recorder::AlarmsPath() const
{
    LeafLock lock(m_mutex);
    return m_strAlarmsName.empty() ? std::string() : m_options.directory + "/" + m_strAlarmsName;
}

bool Recorder::IsRecording() const
{
    LeafLock lock(m_mutex);
    return m_state == State::Running && !m_bStopping;
}

std::string Recorder::MetadataPath() const
{
    return m_options.directory + "/" + m_strMetadataName;
}

std::vector<std::string> Recorder::PieceStems() const
{
    LeafLock lock(m_mutex);
    return std::vector<std::string>(m_stems.begin(), m_stems.end());
}

// Valid only while the state is Running. Start adds a block before setting that state, and
// WriterLoop adds a new one under the same lock in which it takes the old ones; Fail empties the
// queue, so callers check the state first.
Recorder::Block& Recorder::Current()
{
    return m_pending.back();
}

void Recorder::OnChunkRead(const ChunkRead& event)
{
    if (event.count <= 0)
        return;
    {
        // Append must run before the loop below: a piece that begins with this read needs
        // m_openFrame as it stood before it. If the last read ended with a frame start and two
        // more bytes, the new piece's header carries those three.
        LeafLock lock(m_mutex);
        if (m_state == State::Running && !m_bStopping)
            Append(event);
    }
    // Cleared whether or not a recording runs, as is the open frame kept up to date, so a
    // recording started in the middle of a frame still knows the frame's earlier bytes.
    m_bEmptied = false;
    // The open frame after this read, for a piece that begins at the next.
    for (int i = 0; i < event.count; ++i) {
        const std::uint8_t byte = event.bytes[i];
        if (byte == FRAME_START) {
            m_bInsideFrame = true;
            m_openFrame.assign(1, static_cast<char>(byte));
        } else if (byte == FRAME_END) {
            m_bInsideFrame = false;
            // The test for an empty m_openFrame matters after a frame grew past MAX_CARRY:
            // m_bInsideFrame is still true, but collecting must not resume in the middle of it.
            // The next frame start begins afresh.
            m_openFrame.clear();
        } else if (m_bInsideFrame && !m_openFrame.empty()) {
            if (m_openFrame.size() < MAX_CARRY)
                m_openFrame += static_cast<char>(byte);
            else
                m_openFrame.clear();  // too long to be taken: nothing to carry
        }
    }
}

void Recorder::OnBytesDropped(const BytesDropped& event)
{
    if (event.reason != DropReason::Reconnected)
        return;
    // Nothing of an earlier connection is in the buffer any more.
    m_bInsideFrame = false;
    m_openFrame.clear();
    m_bEmptied = true;
}

// Decides on a new piece before the read is added, so a read is never split between two pieces.
// Under size rotation a piece ten bytes short of the limit still takes a read of 64 whole and ends
// past the limit; the next read opens the new piece.
void Recorder::Append(const ChunkRead& event)
{
    bool begins = !m_bBegun || m_bEmptied;
    switch (m_options.rotation.kind) {
    case RotationKind::Size:
        begins = begins || m_nPieceBytes >= m_options.rotation.bytes;
        break;
    case RotationKind::Hour:
    case RotationKind::Day:
        begins = begins || event.utc >= m_rotateAt;
        break;
    case RotationKind::None:
        break;
    }
    if (begins) {
        // The first read needs no new block, because Start has already opened the first piece. A
        // later piece is only announced here: the writer opens its files when it reaches this
        // block.
        if (m_bBegun) {
            Block next;
            next.opensPiece = true;
            // This read's time names the new piece and, through WriteBlock, also becomes the end
            // of the one before.
            next.pieceStart = event.utc;
            m_pending.push_back(std::move(next));
            ++m_nPiece;
            // These counts run ahead of m_piece, which belongs to the writer and knows only what
            // is already written.
            m_nPieceOffset = 0;
            m_nPieceBytes = std::strlen(kValueCsvHeader);
            m_rotateAt = RotationDue(m_options.rotation, event.utc);
        }
        m_bBegun = true;
        // The piece's read times begin with the frame it begins inside of.
        const std::size_t before = Current().times.size();
        AppendReadTimesHeader(Current().times,
                              {NanosecondsOf(m_startUtc), m_nPiece, m_bInsideFrame ? m_openFrame : std::string()});
        m_nPieceBytes += Current().times.size() - before;
    }
    Block& block = Current();
    const auto count = static_cast<std::uint64_t>(event.count);
    m_readUtc = event.utc;
    m_nReadNs = std::chrono::duration_cast<std::chrono::nanoseconds>(event.monotonic - m_startMono).count();
    block.capture.append(reinterpret_cast<const char*>(event.bytes), count);
    const std::size_t timesBefore = block.times.size();
    // The offset is where this read starts in the piece's capture. Reads of 64 and then 20 bytes
    // are noted at 0 and 64, and the next one will be at 84.
    AppendReadTime(block.times, {m_nPieceOffset, static_cast<std::uint32_t>(count), m_nReadNs,
                                 NanosecondsOf(event.utc)});
    ++block.reads;
    m_nPieceOffset += count;
    m_nPieceBytes += count + (block.times.size() - timesBefore);
}

// Rows get the time of the latest read, the one Append stored, so the read must be reported before
// the values found in it. Before the first recorded read there is no such time, and the report is
// left out.
void Recorder::OnValueReport(const ValueReportSeen& event)
{
    LeafLock lock(m_mutex);
    if (m_state != State::Running || m_bStopping || !m_bBegun || event.report == nullptr)
        return;
    Block& block = Current();
    const std::size_t before = block.csv.size();
    AppendValueRows(block.csv, *event.report, m_readUtc, m_nReadNs);
    block.rows += event.report->groups.size();
    m_nPieceBytes += block.csv.size() - before;
}

void Recorder::OnFrameTaken(const FrameTaken& event)
{
    if (event.type != TYPE_SUCCESS || event.message == nullptr)
        return;
    LeafLock lock(m_mutex);
    if (m_state != State::Running || !m_bAwaitingHello)
        return;
    // The first success answer after a Hello is the instrument's answer to it.
    m_bAwaitingHello = false;
    // The message's first byte is left out, so 5 bytes store 4. A later Hello's answer replaces
    // the earlier one.
    m_hello.emplace(reinterpret_cast<const char*>(event.message) + 1,
                    static_cast<std::size_t>(event.length - 1));
    m_bMetadataDirty = true;
}

void Recorder::OnFrameSent(const FrameSent& event)
{
    if (event.bytes == nullptr || event.count <= 0)
        return;
    LeafLock lock(m_mutex);
    if (m_state != State::Running || m_bStopping)
        return;
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(event.monotonic - m_startMono).count();
    // The periodic Hello would grow the metadata by a line every 300 ms for
    // as long as a recording runs: the same frame again makes a run.
    if (!m_commands.empty() && m_commands.back().written == event.written &&
        std::equal(m_commands.back().bytes.begin(), m_commands.back().bytes.end(), event.bytes,
                   event.bytes + event.count)) {
        SentCommand& run = m_commands.back();
        ++run.count;
        run.lastUtc = event.utc;
        run.lastNs = ns;
    } else {
        SentCommand command;
        command.utc = command.lastUtc = event.utc;
        command.ns = command.lastNs = ns;
        command.bytes.assign(event.bytes, event.bytes + event.count);
        command.written = event.written;
        m_commands.push_back(std::move(command));
    }
    // A Hello that was only partly written is listed as a command, but no answer to it is awaited.
    if (CommandLetter(event.bytes, event.count) == InfoOf(Command::Hello).letter && event.written == event.count)
        m_bAwaitingHello = true;
    m_bMetadataDirty = true;
}

bool Recorder::OpenPiece(system_clock::time_point start)
{
    Piece piece;
    piece.start = start;
    // The rows file takes the name and comes into being with its header, so
    // a kill at any moment leaves no piece without a whole header. The
    // capture comes last: a piece whose capture exists is complete.
    // Names say the time to the millisecond; a piece begun in a millisecond
    // that already named one (tiny pieces on a fast line, a clock that stood
    // still or stepped back) is counted in its name instead.
    const std::string plain = PieceStem(start, m_options.portNumber);
    // Names this recording has just used are not tried again: if two pieces took this millisecond,
    // the search starts at 3. A name left in the folder by something else shows up as EEXIST, and
    // the loop moves on to the next number; any other error ends it.
    int nth = plain == m_strLastStem ? m_nLastStemCount + 1 : 1;
    for (; nth <= MAX_PIECES_PER_MILLISECOND; ++nth) {
        piece.stem = PieceStem(start, m_options.portNumber, nth);
        piece.fds[CSV] = CreateWithHeader(m_options.directory, piece.stem + kExtensions[CSV], kValueCsvHeader);
        if (piece.fds[CSV] >= 0)
            break;
        if (errno != EEXIST) {
            m_strError = FileErrorText("cannot create", m_options.directory + "/" + piece.stem + kExtensions[CSV], errno);
            return false;
        }
    }
    if (piece.fds[CSV] < 0) {
        m_strError = "cannot name a piece begun at " + IsoUtcMillis(start) + " in " + m_options.directory + ": " +
                     std::to_string(MAX_PIECES_PER_MILLISECOND) + " pieces of that millisecond are there";
        return false;
    }
    m_strLastStem = plain;
    m_nLastStemCount = nth;
    piece.sizes[CSV] = std::string_view(kValueCsvHeader).size();
    // The read times' header comes with the piece's first read (it holds
    // the frame the piece begins inside of).
    for (std::size_t file : {TIMES, BIN}) {
        const std::string path = m_options.directory + "/" + piece.stem + kExtensions[file];
        piece.fds[file] = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (piece.fds[file] < 0) {
            m_strError = FileErrorText("cannot create", path, errno);
            for (int fd : piece.fds)
                if (fd >= 0)
                    ::close(fd);
            return false;
        }
    }
    SyncDirectory(m_options.directory);
    // m_piece changes only once all three files are open. When opening fails it still holds the -1
    // descriptors that ClosePiece or CloseFiles left, so nothing is closed twice.
    m_piece = piece;
    // The end stays empty while the piece is open; ClosePiece fills it in, or Fail does if the
    // piece never got that far.
    m_history.Add({piece.stem, start, std::nullopt, 0, 0, 0});
    LeafLock lock(m_mutex);
    m_stems.push_back(piece.stem);
    if (m_stems.size() > PIECES_LISTED)
        m_stems.pop_front();
    return true;
}

bool Recorder::ClosePiece(system_clock::time_point end)
{
    bool ok = true;
    // ok is tested last so that every open file is still synced after one has failed, while the
    // message stays that of the first failure.
    for (std::size_t file = 0; file < 3; ++file)
        if (m_piece.fds[file] >= 0 && ::fsync(m_piece.fds[file]) != 0 && ok) {
            m_strError = FileErrorText("cannot write", m_options.directory + "/" + m_piece.stem + kExtensions[file], errno);
            ok = false;
        }
    for (int& fd : m_piece.fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // The syncer must forget these numbers under the same lock in which they are closed, since the
    // system may give them to the next files opened.
    for (int& fd : m_syncFds)
        fd = -1;
    if (!m_history.Empty())
        m_history.Newest().end = end;
    return ok;
}

bool Recorder::WriteBlock(const Block& block)
{
    // The old piece is closed before the new one is opened, each with its own locking, because
    // OpenPiece takes m_mutex and must not be called with m_syncMutex held. Until ShareWithSyncer
    // runs, the syncer sees -1 and skips the piece's files.
    if (block.opensPiece) {
        {
            // Not while the syncer syncs these files.
            LeafLock syncLock(m_syncMutex);
            if (!ClosePiece(block.pieceStart))
                return false;
        }
        if (!OpenPiece(block.pieceStart))
            return false;
        ShareWithSyncer(nullptr);
        LeafLock lock(m_mutex);
        m_bMetadataDirty = true;
    }
    const std::string* parts[3] = {&block.capture, &block.times, &block.csv};
    // The capture first, then its read times, then the rows: a kill between
    // two writes leaves a capture ahead of its times, never behind them.
    for (std::size_t file = 0; file < 3; ++file) {
        if (parts[file]->empty())
            continue;
        if (!WriteAll(m_piece.fds[file], parts[file]->data(), parts[file]->size())) {
            // Saved at once, before building the message or cutting the files back can change
            // errno.
            const int error = errno;
            m_strError = FileErrorText("cannot write", m_options.directory + "/" + m_piece.stem + kExtensions[file], error);
            // Back to the last whole read and row: what was written stays whole.
            for (std::size_t undo = 0; undo < 3; ++undo)
                if (::ftruncate(m_piece.fds[undo], static_cast<off_t>(m_piece.sizes[undo])) == 0)
                    ::lseek(m_piece.fds[undo], static_cast<off_t>(m_piece.sizes[undo]), SEEK_SET);
            return false;
        }
    }
    // Counted only after all three writes succeeded, which is what makes these sizes fit to cut
    // back to.
    for (std::size_t file = 0; file < 3; ++file)
        m_piece.sizes[file] += parts[file]->size();
    if (!block.capture.empty() || !block.csv.empty()) {
        LeafLock syncLock(m_syncMutex);
        m_bUnsynced = true;
    }
    if (!block.alarms.empty() && !WriteAlarms(block.alarms))
        return false;
    m_piece.reads += block.reads;
    m_piece.rows += block.rows;
    PieceEntry& entry = m_history.Newest();
    entry.captureBytes = m_piece.sizes[BIN];
    entry.reads = m_piece.reads;
    entry.rows = m_piece.rows;
    return true;
}

bool Recorder::WriteAlarms(const std::string& lines)
{
    if (m_alarmsFd < 0) {
        // Named after the metadata, so both belong to the recording, not a piece.
        const std::string name = m_strMetadataName.substr(0, m_strMetadataName.size() - 5) + ".alarms.jsonl";
        m_alarmsFd = CreateWithHeader(m_options.directory, name, "");
        if (m_alarmsFd < 0) {
            m_strError = FileErrorText("cannot create", m_options.directory + "/" + name, errno);
            return false;
        }
        SyncDirectory(m_options.directory);
        {
            LeafLock syncLock(m_syncMutex);
            m_syncAlarmsFd = m_alarmsFd;
            m_syncAlarmsPath = m_options.directory + "/" + name;
        }
        LeafLock lock(m_mutex);
        // The name is published only once the file exists, so AlarmsPath and the metadata do not
        // point to a file that was never made.
        m_strAlarmsName = name;
        m_bMetadataDirty = true;
    }
    if (!WriteAll(m_alarmsFd, lines.data(), lines.size())) {
        m_strError = FileErrorText("cannot write", AlarmsPath(), errno);
        if (::ftruncate(m_alarmsFd, static_cast<off_t>(m_alarmsSize)) == 0)
            ::lseek(m_alarmsFd, static_cast<off_t>(m_alarmsSize), SEEK_SET);
        return false;
    }
    m_alarmsSize += lines.size();
    LeafLock syncLock(m_syncMutex);
    m_bUnsynced = true;
    return true;
}

// Does one of two things: with a text it leaves that text for the syncer, replacing one not yet
// written, so only the newest goes out; with null it hands over the current piece's descriptors
// and paths.
void Recorder::ShareWithSyncer(const std::string* metadata)
{
    LeafLock lock(m_syncMutex);
    if (metadata != nullptr) {
        m_nextMetadata = *metadata;
        return;
    }
    for (std::size_t file = 0; file < 3; ++file) {
        m_syncFds[file] = m_piece.fds[file];
        m_syncPaths[file] = m_options.directory + "/" + m_piece.stem + kExtensions[file];
    }
}

void Recorder::SyncerLoop()
{
    LeafLock lock(m_syncMutex);
    for (;;) {
        // The deadline is counted from the end of the round before, so a slow sync delays the next
        // round instead of letting rounds pile up.
        WaitHoldingUntil(m_syncWake, m_syncMutex, steady_clock::now() + SYNC_PERIOD,
                         [this]() REQUIRES(m_syncMutex) { return m_bSyncStop; });
        if (m_bSyncStop)
            return;  // Stop syncs and writes the metadata itself
        // After a first error the loop does no more syncs or metadata writes. It only waits to be
        // stopped, while the writer finds the error on its next pass and ends the recording.
        if (m_bUnsynced && m_strSyncError.empty()) {
            m_bUnsynced = false;
            for (std::size_t file = 0; file < 3; ++file)
                if (m_syncFds[file] >= 0 && ::fdatasync(m_syncFds[file]) != 0 && m_strSyncError.empty())
                    m_strSyncError = FileErrorText("cannot write", m_syncPaths[file], errno);
            if (m_syncAlarmsFd >= 0 && ::fdatasync(m_syncAlarmsFd) != 0 && m_strSyncError.empty())
                m_strSyncError = FileErrorText("cannot write", m_syncAlarmsPath, errno);
        }
        // Comes after the data sync above, so the reads and rows a metadata text counts are on
        // disk before the text that counts them.
        if (m_nextMetadata && m_strSyncError.empty()) {
            const std::string json = std::move(*m_nextMetadata);
            m_nextMetadata.reset();
            std::string error;
            if (!m_metadataFile.Replace(json, error))
                m_strSyncError = error;
        }
    }
}

// Holds m_mutex only to swap the queue, so the reader does not wait for the disk. A pass runs
// every WRITE_PERIOD or as soon as Finish wakes it, and the pass that sees m_bStopping still
// writes what it took before the thread ends.
void Recorder::WriterLoop()
{
    for (;;) {
        std::deque<Block> blocks;
        bool stopping;
        bool metadata;
        {
            LeafLock lock(m_mutex);
            WaitHoldingUntil(m_wake, m_mutex, steady_clock::now() + WRITE_PERIOD,
                             [this]() REQUIRES(m_mutex) { return m_bStopping; });
            stopping = m_bStopping;
            // The last block stays behind to take the next reads.
            blocks.swap(m_pending);
            // The swap took every block, the one being filled included. This empty one does not
            // open a piece, so what is added to it goes on in the same files.
            m_pending.emplace_back();
            metadata = m_bMetadataDirty;
            m_bMetadataDirty = false;
        }
        bool ok = true;
        for (const Block& block : blocks)
            if (!(ok = WriteBlock(block)))
                break;
        if (ok) {
            // The syncer cannot end the recording itself; its error becomes the writer's here,
            // unless this pass already failed with one of its own.
            LeafLock syncLock(m_syncMutex);
            if (!m_strSyncError.empty()) {
                m_strError = m_strSyncError;
                ok = false;
            }
        }
        // The metadata follows the commands at most once a second, a new
        // piece at once.
        const bool newPiece = std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.opensPiece; });
        // Nothing is handed over while stopping, because Finish writes the final version. A change
        // that comes too soon after the last text sets the flag again below, so several changes go
        // out in one later text.
        if (ok && metadata && !stopping &&
            (newPiece || steady_clock::now() - m_lastMetadata >= std::chrono::seconds(1))) {
            const std::string json = MetadataJson(false);
            ShareWithSyncer(&json);
            m_lastMetadata = steady_clock::now();
        } else if (metadata && !stopping) {
            LeafLock lock(m_mutex);
            m_bMetadataDirty = true;  // next time
        }
        if (!ok) {
            Fail(true);
            return;
        }
        if (stopping)
            return;
    }
}

void Recorder::Fail(bool tell)
{
    std::function<void(const std::string&)> told;
    {
        LeafLock lock(m_mutex);
        if (m_state == State::Failed)
            return;
        // Set before MetadataJson runs, which reads the state and m_strFailure to write "failed".
        // It also stops the callbacks from adding to the queue cleared next, whose unwritten
        // blocks are dropped.
        m_state = State::Failed;
        m_pending.clear();
        m_strFailure = m_strError;
        if (tell)
            told = m_options.onFailed;
    }
    const std::string cause = m_strError;
    if (!m_history.Empty() && !m_history.Newest().end)
        m_history.Newest().end = system_clock::now();
    // Made before the sync lock is taken: the two locks are never held
    // together.
    const std::string json = MetadataJson(true);
    {
        // The syncer writes no older metadata over this one, which goes into
        // the room kept for it: a full disk does not keep it from saying so.
        LeafLock syncLock(m_syncMutex);
        m_nextMetadata.reset();
        // A non-empty error also keeps a syncer that is still running idle, so it leaves the final
        // metadata alone.
        if (m_strSyncError.empty())
            m_strSyncError = cause;
        std::string ignored;  // the reason the recording stopped is the one to tell
        m_metadataFile.ReplaceFromRoom(json, ignored);
    }
    m_strError = cause;
    // Called with no lock held, so the callback may use IsRecording or PieceStems. It runs on the
    // writer thread and must not call Stop or Start, which would join that same thread.
    if (told)
        told("recording stopped: " + cause);
}

// Must run on the thread that owns m_history at the time: Start before the threads exist, the
// writer, or Finish after the joins. A failed state wins over final, so only a recording without a
// failure is marked as ended.
std::string Recorder::MetadataJson(bool final)
{
    RecordingMetadata metadata;
    {
        LeafLock lock(m_mutex);
        metadata.commands = m_commands;
        metadata.helloAnswer = m_hello;
        metadata.configuration = m_configuration;
        metadata.alarmsFile = m_strAlarmsName;
        if (m_state == State::Failed) {
            metadata.state = RecordingState::Failed;
            metadata.message = m_strFailure;
        }
    }
    if (metadata.state != RecordingState::Failed && final)
        metadata.state = RecordingState::Ended;
    metadata.program = m_options.program;
    metadata.version = m_options.version;
    metadata.port = m_options.portNumber;
    metadata.device = m_options.device;
    metadata.start = m_startUtc;
    if (final) {
        metadata.end = system_clock::now();
        if (m_options.health != nullptr)
            metadata.health = m_options.health->Take();
    }
    metadata.rotation = m_options.rotation;
    // A pointer, not a copy: the history has to stay unchanged until MetadataText returns.
    metadata.pieces = &m_history;
    return MetadataText(metadata);
}
