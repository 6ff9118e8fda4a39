#include "recording/Recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "health/LineHealth.h"
#include "platform/UtcTime.h"
#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"
#include "format/ReadTimes.h"
#include "format/ValueRows.h"
#include "format/JsonText.h"

namespace {

using std::chrono::steady_clock;
using std::chrono::system_clock;

constexpr auto WRITE_PERIOD = std::chrono::milliseconds(100);
constexpr auto SYNC_PERIOD = std::chrono::milliseconds(500);

const char* const kExtensions[3] = {".bin", ".times", ".csv"};
constexpr std::size_t BIN = 0, TIMES = 1, CSV = 2;

std::int64_t NanosecondsOf(system_clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

std::string ErrorText(const std::string& what, const std::string& path, int error)
{
    return what + " " + path + ": " + std::strerror(error);
}

// mkdir -p with mode 0755; errno set when false.
bool MakeDirectories(const std::string& path)
{
    std::string partial;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        partial = path.substr(0, end);
        at = end + 1;
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// The whole of data, or false with errno set (a short write by a full disk
// sets ENOSPC).
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SyncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A new file named name in directory that holds header from the moment it
// has that name: written under a hidden name first, then linked, which also
// fails with EEXIST where name is taken. The descriptor, open for writing at
// the header's end, or -1 with errno set.
int CreateWithHeader(const std::string& directory, const std::string& name, std::string_view header)
{
    const std::string path = directory + "/" + name;
    const std::string temporary = directory + "/." + name + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const bool written = WriteAll(fd, header.data(), header.size());
    const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
    const int error = errno;
    ::unlink(temporary.c_str());
    if (linked)
        return fd;
    ::close(fd);
    if (written && (error == EPERM || error == EOPNOTSUPP)) {
        // No hard links here (FAT on a memory stick): take the name first and
        // write the header after, as close together as can be.
        const int direct = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (direct >= 0 && !WriteAll(direct, header.data(), header.size())) {
            const int writeError = errno;
            ::close(direct);
            errno = writeError;
            return -1;
        }
        return direct;
    }
    errno = error;
    return -1;
}

// A new file beside the old, synced, then renamed over it: a kill or a full
// disk never leaves half a file.
bool ReplaceFile(const std::string& directory, const std::string& name, const std::string& text,
                 std::string& error)
{
    const std::string path = directory + "/" + name;
    const std::string temporary = directory + "/." + name + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = ErrorText("cannot write", temporary, errno);
        return false;
    }
    const bool written = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = ErrorText("cannot write", path, written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    SyncDirectory(directory);
    return true;
}

std::string Seconds(std::int64_t ns)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e9);
    return text;
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::uint8_t byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%s%02x", text.empty() ? "" : " ", byte);
        text += pair;
    }
    return text;
}

std::uint8_t LetterOf(const std::uint8_t* frame, int count)
{
    // The letter is the first pair of codewords behind the frame start.
    std::uint8_t letter = 0;
    if (count >= 4 && frame[0] == FRAME_START)
        DecodePairsTo(frame + 1, 2, &letter);
    return letter;
}

}  // namespace

bool ParseRotation(const std::string& text, Rotation& rotation)
{
    if (text == "hour" || text == "day") {
        rotation = {text == "hour" ? RotationKind::Hour : RotationKind::Day, 0};
        return true;
    }
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 15 || text.size() > digits + 1)
        return false;
    std::uint64_t bytes = std::stoull(text.substr(0, digits));
    if (text.size() == digits + 1) {
        switch (text[digits]) {
        case 'k': case 'K': bytes <<= 10; break;
        case 'm': case 'M': bytes <<= 20; break;
        case 'g': case 'G': bytes <<= 30; break;
        default: return false;
        }
    }
    if (bytes < 1024)
        return false;
    rotation = {RotationKind::Size, bytes};
    return true;
}

std::string RotationText(const Rotation& rotation)
{
    switch (rotation.kind) {
    case RotationKind::Hour: return "hour";
    case RotationKind::Day: return "day";
    case RotationKind::Size: return "size " + std::to_string(rotation.bytes);
    case RotationKind::None: break;
    }
    return "none";
}

system_clock::time_point RotationDue(const Rotation& rotation, system_clock::time_point start)
{
    using namespace std::chrono;
    if (rotation.kind == RotationKind::Hour)
        return floor<hours>(start) + hours(1);
    if (rotation.kind == RotationKind::Day)
        return floor<days>(start) + days(1);
    return system_clock::time_point::max();
}

std::string PieceStem(system_clock::time_point start, int portNumber)
{
    const UtcFields f = SplitUtc(start);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%03dZ-COM%d", f.utc.tm_year + 1900,
                  f.utc.tm_mon + 1, f.utc.tm_mday, f.utc.tm_hour, f.utc.tm_min, f.utc.tm_sec, f.millis,
                  portNumber);
    return text;
}

Recorder::~Recorder()
{
    Stop();
}

bool Recorder::Start(const RecordingOptions& options, std::string& error)
{
    Stop();
    std::string directory = options.directory;
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    if (directory.empty()) {
        error = "no folder to record into";
        return false;
    }
    if (!MakeDirectories(directory)) {
        error = ErrorText("cannot create the folder", directory, errno);
        return false;
    }

    m_options = options;
    m_options.directory = directory;
    m_startMono = steady_clock::now();
    m_startUtc = system_clock::now();
    m_pieces.clear();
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
    }
    if (!OpenPiece(m_startUtc)) {
        error = m_strError;
        return false;
    }
    m_strMetadataName = m_pieces.front().stem + ".json";
    if (!WriteMetadata(false)) {
        error = m_strError;
        for (Piece& piece : m_pieces)
            for (int& fd : piece.fds)
                if (fd >= 0) {
                    ::close(fd);
                    fd = -1;
                }
        return false;
    }
    m_lastMetadata = steady_clock::now();
    {
        LeafLock lock(m_syncMutex);
        m_bSyncStop = false;
        m_bUnsynced = false;
        m_nextMetadata.reset();
        m_strSyncError.clear();
    }
    ShareWithSyncer(nullptr);
    {
        LeafLock lock(m_mutex);
        m_nPiece = 0;
        m_nPieceOffset = 0;
        m_nPieceBytes = m_pieces.front().sizes[CSV];
        m_rotateAt = RotationDue(m_options.rotation, m_startUtc);
        m_pending.emplace_back();
        m_state = State::Running;
    }
    m_writer = std::thread([this] { WriterLoop(); });
    m_syncer = std::thread([this] { SyncerLoop(); });
    return true;
}

bool Recorder::Stop(std::string* error)
{
    {
        LeafLock lock(m_mutex);
        if (m_state == State::Idle)
            return true;
        m_bStopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    {
        LeafLock lock(m_syncMutex);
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
    if (ok && !m_pieces.empty()) {
        // What the writer left is on disk; end the last piece and the metadata.
        ok = ClosePiece(m_pieces.back(), system_clock::now()) && WriteMetadata(true);
        if (!ok)
            Fail();
    }
    for (Piece& piece : m_pieces)
        for (int& fd : piece.fds)
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
    {
        LeafLock lock(m_mutex);
        m_state = State::Idle;
    }
    if (!ok && error != nullptr)
        *error = m_strError;
    return ok;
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
    return m_stems;
}

Recorder::Block& Recorder::Current()
{
    return m_pending.back();
}

void Recorder::OnChunkRead(const ChunkRead& event)
{
    if (event.count <= 0)
        return;
    {
        LeafLock lock(m_mutex);
        if (m_state == State::Running && !m_bStopping)
            Append(event);
    }
    m_bEmptied = false;
    // The open frame after this read, for a piece that begins at the next.
    for (int i = 0; i < event.count; ++i) {
        const std::uint8_t byte = event.bytes[i];
        if (byte == FRAME_START) {
            m_bInsideFrame = true;
            m_openFrame.assign(1, static_cast<char>(byte));
        } else if (byte == FRAME_END) {
            m_bInsideFrame = false;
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
        if (m_bBegun) {
            Block next;
            next.opensPiece = true;
            next.pieceStart = event.utc;
            m_pending.push_back(std::move(next));
            ++m_nPiece;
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
    AppendReadTime(block.times, {m_nPieceOffset, static_cast<std::uint32_t>(count), m_nReadNs,
                                 NanosecondsOf(event.utc)});
    ++block.reads;
    m_nPieceOffset += count;
    m_nPieceBytes += count + (block.times.size() - timesBefore);
}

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
    if (LetterOf(event.bytes, event.count) == InfoOf(Command::Hello).letter && event.written == event.count)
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
    // Names say the time to the millisecond; pieces begun within the same
    // millisecond (tiny sizes) take the next free one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        piece.stem = PieceStem(start + std::chrono::milliseconds(attempt), m_options.portNumber);
        const std::string path = m_options.directory + "/" + piece.stem + kExtensions[CSV];
        piece.fds[CSV] = CreateWithHeader(m_options.directory, piece.stem + kExtensions[CSV], kValueCsvHeader);
        if (piece.fds[CSV] >= 0)
            break;
        if (errno != EEXIST) {
            m_strError = ErrorText("cannot create", path, errno);
            return false;
        }
    }
    if (piece.fds[CSV] < 0) {
        m_strError = "cannot find a free name in " + m_options.directory;
        return false;
    }
    piece.sizes[CSV] = std::string_view(kValueCsvHeader).size();
    // The read times' header comes with the piece's first read (it holds
    // the frame the piece begins inside of).
    for (std::size_t file : {TIMES, BIN}) {
        const std::string path = m_options.directory + "/" + piece.stem + kExtensions[file];
        piece.fds[file] = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (piece.fds[file] < 0) {
            m_strError = ErrorText("cannot create", path, errno);
            for (int fd : piece.fds)
                if (fd >= 0)
                    ::close(fd);
            return false;
        }
    }
    SyncDirectory(m_options.directory);
    m_pieces.push_back(piece);
    LeafLock lock(m_mutex);
    m_stems.push_back(piece.stem);
    return true;
}

bool Recorder::ClosePiece(Piece& piece, system_clock::time_point end)
{
    bool ok = true;
    for (std::size_t file = 0; file < 3; ++file)
        if (piece.fds[file] >= 0 && ::fsync(piece.fds[file]) != 0 && ok) {
            m_strError = ErrorText("cannot write", m_options.directory + "/" + piece.stem + kExtensions[file], errno);
            ok = false;
        }
    piece.end = end;
    return ok;
}

bool Recorder::WriteBlock(const Block& block)
{
    if (block.opensPiece) {
        {
            // Not while the syncer syncs these files.
            LeafLock syncLock(m_syncMutex);
            if (!ClosePiece(m_pieces.back(), block.pieceStart))
                return false;
            for (int& fd : m_pieces.back().fds) {
                ::close(fd);
                fd = -1;
            }
            for (int& fd : m_syncFds)
                fd = -1;
        }
        if (!OpenPiece(block.pieceStart))
            return false;
        ShareWithSyncer(nullptr);
        LeafLock lock(m_mutex);
        m_bMetadataDirty = true;
    }
    Piece& piece = m_pieces.back();
    const std::string* parts[3] = {&block.capture, &block.times, &block.csv};
    // The capture first, then its read times, then the rows: a kill between
    // two writes leaves a capture ahead of its times, never behind them.
    for (std::size_t file = 0; file < 3; ++file) {
        if (parts[file]->empty())
            continue;
        if (!WriteAll(piece.fds[file], parts[file]->data(), parts[file]->size())) {
            const int error = errno;
            m_strError = ErrorText("cannot write", m_options.directory + "/" + piece.stem + kExtensions[file], error);
            // Back to the last whole read and row: what was written stays whole.
            for (std::size_t undo = 0; undo < 3; ++undo)
                if (::ftruncate(piece.fds[undo], static_cast<off_t>(piece.sizes[undo])) == 0)
                    ::lseek(piece.fds[undo], static_cast<off_t>(piece.sizes[undo]), SEEK_SET);
            return false;
        }
    }
    for (std::size_t file = 0; file < 3; ++file)
        piece.sizes[file] += parts[file]->size();
    if (!block.capture.empty() || !block.csv.empty()) {
        LeafLock syncLock(m_syncMutex);
        m_bUnsynced = true;
    }
    piece.reads += block.reads;
    piece.rows += block.rows;
    return true;
}

void Recorder::ShareWithSyncer(const std::string* metadata)
{
    LeafLock lock(m_syncMutex);
    if (metadata != nullptr) {
        m_nextMetadata = *metadata;
        return;
    }
    const Piece& piece = m_pieces.back();
    for (std::size_t file = 0; file < 3; ++file) {
        m_syncFds[file] = piece.fds[file];
        m_syncPaths[file] = m_options.directory + "/" + piece.stem + kExtensions[file];
    }
}

void Recorder::SyncerLoop()
{
    LeafLock lock(m_syncMutex);
    for (;;) {
        WaitHoldingUntil(m_syncWake, m_syncMutex, steady_clock::now() + SYNC_PERIOD,
                         [this]() REQUIRES(m_syncMutex) { return m_bSyncStop; });
        if (m_bSyncStop)
            return;  // Stop syncs and writes the metadata itself
        if (m_bUnsynced && m_strSyncError.empty()) {
            m_bUnsynced = false;
            for (std::size_t file = 0; file < 3; ++file)
                if (m_syncFds[file] >= 0 && ::fdatasync(m_syncFds[file]) != 0 && m_strSyncError.empty())
                    m_strSyncError = ErrorText("cannot write", m_syncPaths[file], errno);
        }
        if (m_nextMetadata && m_strSyncError.empty()) {
            const std::string json = std::move(*m_nextMetadata);
            m_nextMetadata.reset();
            std::string error;
            if (!ReplaceFile(m_options.directory, m_strMetadataName, json, error))
                m_strSyncError = error;
        }
    }
}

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
            m_pending.emplace_back();
            metadata = m_bMetadataDirty;
            m_bMetadataDirty = false;
        }
        bool ok = true;
        for (const Block& block : blocks)
            if (!(ok = WriteBlock(block)))
                break;
        if (ok) {
            LeafLock syncLock(m_syncMutex);
            if (!m_strSyncError.empty()) {
                m_strError = m_strSyncError;
                ok = false;
            }
        }
        // The metadata follows the commands at most once a second, a new
        // piece at once.
        const bool newPiece = std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.opensPiece; });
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
            Fail();
            return;
        }
        if (stopping)
            return;
    }
}

void Recorder::Fail()
{
    std::function<void(const std::string&)> told;
    {
        LeafLock lock(m_mutex);
        if (m_state == State::Failed)
            return;
        m_state = State::Failed;
        m_pending.clear();
        told = m_options.onFailed;
    }
    const std::string message = "recording stopped: " + m_strError;
    // The metadata says so where the disk still takes it; the old one stays
    // whole where it does not.
    const std::string cause = m_strError;
    if (!m_pieces.empty() && !m_pieces.back().end)
        m_pieces.back().end = system_clock::now();
    // Made before the sync lock is taken: the two locks are never held
    // together.
    const std::string json = MetadataJson(true);
    {
        // The syncer writes no older metadata over this one.
        LeafLock syncLock(m_syncMutex);
        m_nextMetadata.reset();
        if (m_strSyncError.empty())
            m_strSyncError = cause;
        std::string ignored;  // the reason the recording stopped is the one to tell
        ReplaceFile(m_options.directory, m_strMetadataName, json, ignored);
    }
    m_strError = cause;
    if (told)
        told(message);
}

std::string Recorder::MetadataJson(bool final)
{
    std::vector<SentCommand> commands;
    std::optional<std::string> hello;
    bool failed;
    {
        LeafLock lock(m_mutex);
        commands = m_commands;
        hello = m_hello;
        failed = m_state == State::Failed;
    }
    std::string json = "{\n  \"format\": \"velmora-recording 1\",\n  \"program\": ";
    AppendJsonString(json, m_options.program);
    json += ",\n  \"version\": ";
    AppendJsonString(json, m_options.version);
    json += ",\n  \"port\": " + std::to_string(m_options.portNumber);
    json += ",\n  \"port_name\": \"COM" + std::to_string(m_options.portNumber) + "\"";
    json += ",\n  \"device\": ";
    AppendJsonString(json, m_options.device);
    json += ",\n  \"start\": \"" + IsoUtcMillis(m_startUtc) + "\"";
    json += ",\n  \"end\": ";
    json += final ? "\"" + IsoUtcMillis(system_clock::now()) + "\"" : std::string("null");
    json += ",\n  \"state\": ";
    json += failed ? "\"failed\"" : final ? "\"ended\"" : "\"recording\"";
    if (failed) {
        json += ",\n  \"message\": ";
        AppendJsonString(json, m_strError);
    }
    json += ",\n  \"rotation\": \"" + RotationText(m_options.rotation) + "\"";
    json += ",\n  \"commands\": [";
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const SentCommand& command = commands[i];
        const std::uint8_t letter = LetterOf(command.bytes.data(), static_cast<int>(command.bytes.size()));
        json += i == 0 ? "\n    " : ",\n    ";
        json += "{\"time\": \"" + IsoUtcMillis(command.utc) + "\", \"seconds\": " + Seconds(command.ns) +
                ", \"letter\": ";
        AppendJsonString(json, std::string(1, static_cast<char>(letter)));
        json += ", \"frame\": \"" + Hex(command.bytes) + "\", \"written\": " + std::to_string(command.written);
        if (command.count > 1)
            json += ", \"count\": " + std::to_string(command.count) + ", \"last_time\": \"" +
                    IsoUtcMillis(command.lastUtc) + "\", \"last_seconds\": " + Seconds(command.lastNs);
        json += "}";
    }
    json += commands.empty() ? "]" : "\n  ]";
    json += ",\n  \"hello_answer\": ";
    if (hello)
        AppendJsonString(json, *hello);
    else
        json += "null";
    json += ",\n  \"line_health\": ";
    if (final && m_options.health != nullptr) {
        const LineHealth::Snapshot health = m_options.health->Take();
        json += "{\"verdict\": \"" + std::string(VerdictWord(health.verdict)) + "\", \"connection\": " +
                HealthJson(health.connection, health.bufferedBytes) +
                ", \"total\": " + HealthJson(health.total, health.bufferedBytes) + "}";
    } else {
        json += "null";
    }
    json += ",\n  \"pieces\": [";
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        const Piece& piece = m_pieces[i];
        json += i == 0 ? "\n    " : ",\n    ";
        json += "{\"capture\": \"" + piece.stem + ".bin\", \"times\": \"" + piece.stem +
                ".times\", \"csv\": \"" + piece.stem + ".csv\", \"start\": \"" + IsoUtcMillis(piece.start) +
                "\", \"end\": ";
        json += piece.end ? "\"" + IsoUtcMillis(*piece.end) + "\"" : std::string("null");
        json += ", \"capture_bytes\": " + std::to_string(piece.sizes[BIN]) +
                ", \"reads\": " + std::to_string(piece.reads) + ", \"rows\": " + std::to_string(piece.rows) + "}";
    }
    json += m_pieces.empty() ? "]" : "\n  ]";
    json += "\n}\n";
    return json;
}

bool Recorder::WriteMetadata(bool final)
{
    std::string error;
    if (!ReplaceFile(m_options.directory, m_strMetadataName, MetadataJson(final), error)) {
        m_strError = error;
        return false;
    }
    return true;
}
