#include "protocol/ReceiveBuffer.h"

#include <cstring>

#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"

// Finding a frame must not cost more as the buffer fills: the reader asks for
// four types after every 8-byte read, and a peer that sends frames no one
// takes (or junk behind such a frame) lets the buffer grow to its capacity.
// So every byte is looked at once, when it arrives, and an index keeps:
//  - every marker byte in the buffer, in buffer order. A frame is complete
//    when the marker after its FRAME_START is a FRAME_END; a FRAME_START
//    followed by another one is an interrupted frame, a FRAME_END after a
//    FRAME_END (or first) is a stray end;
//  - per type letter, the complete frames of that letter in buffer order, so
//    the first frame of a type is at hand.
// Positions count from the start of the stream (`base` is the position of
// m_pData[0]), so dropping bytes at the front touches no entry; taking a
// frame out of the middle shifts only the entries behind it, which costs no
// more than moving the bytes behind it.
// Taking a frame leaves exactly the bytes, and the frames, that a scan from
// the start of the buffer on every call would find.

namespace {

constexpr int NONE = -1;
// A marker that does not start a complete frame.
constexpr int NOT_A_FRAME = -2;
// Complete frames that no call takes: an empty message (fewer than two
// codeword bytes), or a span longer than MAX_FRAME_SPAN, which could not be
// decoded within the decode buffer's bound and is passed over like a frame
// of a type no one asks for.
constexpr int NEVER_TAKEN = -1;

}  // namespace

struct ReceiveBuffer::Index {
    struct Marker {
        std::int64_t position = 0;  // in the stream
        int prev = NONE;            // neighbouring markers in buffer order
        int next = NONE;
        int kind = NOT_A_FRAME;     // FRAME_START of a complete frame: its letter 0..255 or NEVER_TAKEN
        int prevOfKind = NONE;      // complete frames of the same letter
        int nextOfKind = NONE;
        bool start = false;         // FRAME_START or FRAME_END
    };

    std::vector<Marker> markers;  // pool; freed entries are reused
    int freeMarker = NONE;
    int first = NONE;
    int last = NONE;
    std::array<int, 256> kindFirst{};
    std::array<int, 256> kindLast{};
    int takeable = 0;  // complete frames with a letter

    // Told of overlong frames as they form; nullptr while a rescan rebuilds
    // what was already told.
    ReceiveReporter* reporter = nullptr;

    std::int64_t base = 0;     // stream position of m_pData[0]
    std::int64_t scanned = 0;  // stream position of the first byte not yet scanned
    bool stale = false;        // the bytes changed without the index: rescan

    Index() { Clear(); }

    Marker& At(int id) { return markers[static_cast<std::size_t>(id)]; }

    void Clear()
    {
        markers.clear();
        freeMarker = NONE;
        first = last = NONE;
        kindFirst.fill(NONE);
        kindLast.fill(NONE);
        takeable = 0;
        base = 0;
        scanned = 0;
        stale = false;
    }

    // Looks at the bytes data[from..to-1] (buffer positions) once each.
    void Scan(const std::uint8_t* data, int from, int to)
    {
        for (int p = from; p < to; ++p) {
            const std::uint8_t byte = data[p];
            if (byte == FRAME_START || byte == FRAME_END)
                Push(data, p, byte == FRAME_START);
        }
        scanned = base + to;
    }

    // A marker at buffer position p, behind every other.
    void Push(const std::uint8_t* data, int p, bool start)
    {
        if (!start && last != NONE && At(last).start) {
            const int frameStart = static_cast<int>(At(last).position - base);
            SetFrame(last, KindOf(data, frameStart, p), p - frameStart - 1);
        }
        int id;
        if (freeMarker != NONE) {
            id = freeMarker;
            freeMarker = At(id).next;
        } else {
            id = static_cast<int>(markers.size());
            markers.emplace_back();
        }
        Marker& marker = At(id);
        marker = Marker{};
        marker.position = base + p;
        marker.start = start;
        marker.prev = last;
        if (last != NONE)
            At(last).next = id;
        else
            first = id;
        last = id;
    }

    // Removes a marker from the list; a frame it started goes with it.
    void Remove(int id)
    {
        ClearFrame(id);
        Marker& marker = At(id);
        if (marker.prev != NONE)
            At(marker.prev).next = marker.next;
        else
            first = marker.next;
        if (marker.next != NONE)
            At(marker.next).prev = marker.prev;
        else
            last = marker.prev;
        marker.next = freeMarker;
        freeMarker = id;
    }

    // The frame start `id` now begins a complete frame. Usually the newest of
    // its letter; a frame that forms when one in front of it is taken is put
    // in its place from the back, past frames that all lie behind the one
    // taken.
    void SetFrame(int id, int kind, int span)
    {
        At(id).kind = kind;
        if (kind == NEVER_TAKEN) {
            if (span > MAX_FRAME_SPAN && reporter != nullptr)
                reporter->OnOverlongFrame(span);
            return;
        }
        ++takeable;
        const auto k = static_cast<std::size_t>(kind);
        int before = kindLast[k];
        while (before != NONE && At(before).position > At(id).position)
            before = At(before).prevOfKind;
        const int after = before != NONE ? At(before).nextOfKind : kindFirst[k];
        At(id).prevOfKind = before;
        At(id).nextOfKind = after;
        if (before != NONE)
            At(before).nextOfKind = id;
        else
            kindFirst[k] = id;
        if (after != NONE)
            At(after).prevOfKind = id;
        else
            kindLast[k] = id;
    }

    void ClearFrame(int id)
    {
        Marker& marker = At(id);
        if (marker.kind >= 0) {
            const auto k = static_cast<std::size_t>(marker.kind);
            if (marker.prevOfKind != NONE)
                At(marker.prevOfKind).nextOfKind = marker.nextOfKind;
            else
                kindFirst[k] = marker.nextOfKind;
            if (marker.nextOfKind != NONE)
                At(marker.nextOfKind).prevOfKind = marker.prevOfKind;
            else
                kindLast[k] = marker.prevOfKind;
            --takeable;
        }
        marker.kind = NOT_A_FRAME;
        marker.prevOfKind = marker.nextOfKind = NONE;
    }

    // The bytes before stream position newBase left the buffer, and with them
    // their markers. What remains of a frame whose start went is junk that
    // the next front drop removes.
    void DropBefore(std::int64_t newBase)
    {
        base = newBase;
        while (first != NONE && At(first).position < base)
            Remove(first);
    }

    static int KindOf(const std::uint8_t* data, int start, int end)
    {
        const int span = end - start - 1;
        if (span < 2 || span > MAX_FRAME_SPAN)
            return NEVER_TAKEN;
        std::uint8_t letter = 0;
        DecodePairsTo(data + start + 1, 2, &letter);
        return letter;
    }
};

ReceiveBuffer::ReceiveBuffer()
    : m_pData(new std::uint8_t[RECEIVE_CAPACITY]), m_pIndex(std::make_unique<Index>())
{
}

ReceiveBuffer::~ReceiveBuffer()
{
    delete[] m_pData;
}

void ReceiveBuffer::MoveDown(int first, int last)
{
    const int behind = m_nLength - last - 1;
    if (behind > 0)
        std::memmove(m_pData + first, m_pData + last + 1, static_cast<std::size_t>(behind));
    m_nLength -= last - first + 1;
}

void ReceiveBuffer::EraseRange(int first, int last)
{
    if (first < 0 || first > last || last >= m_nLength)
        return;
    MoveDown(first, last);
    // Called from outside the extraction: the index no longer matches.
    m_pIndex->stale = true;
}

void ReceiveBuffer::EmptyAll(DropReason reason)
{
    if (m_nLength > 0 && m_pReporter != nullptr)
        m_pReporter->OnBytesDropped(m_nLength, reason);
    m_nLength = 0;
    m_pIndex->stale = true;
}

void ReceiveBuffer::SyncIndex()
{
    Index& index = *m_pIndex;
    index.reporter = m_pReporter;
    // The fill length is kept within the buffer whoever set it.
    if (m_nLength < 0)
        m_nLength = 0;
    if (m_nLength > RECEIVE_CAPACITY)
        m_nLength = RECEIVE_CAPACITY;
    const std::int64_t scannedTo = index.scanned - index.base;
    if (index.stale || m_nLength < scannedTo) {
        // The frames found again were told of when they first formed.
        index.Clear();
        index.reporter = nullptr;
        index.Scan(m_pData, 0, m_nLength);
        index.reporter = m_pReporter;
    } else if (scannedTo < m_nLength) {
        index.Scan(m_pData, static_cast<int>(scannedTo), m_nLength);
    }
}

// Dropping the leading bytes up to the first frame start and then restarting
// on every later start before the first FRAME_END comes to this: the buffer
// then begins at the first complete frame; with none, at the last frame
// start if no marker follows it (an incomplete frame); otherwise it empties.
// Stray FRAME_END bytes and interrupted frames in front go with the junk.
// Every marker passed over here is removed, so the walk costs nothing twice.
void ReceiveBuffer::DropFront()
{
    Index& index = *m_pIndex;
    int marker = index.first;
    while (marker != NONE && index.At(marker).kind == NOT_A_FRAME)
        marker = index.At(marker).next;
    std::int64_t front = index.base + m_nLength;
    if (marker != NONE)
        front = index.At(marker).position;
    else if (index.last != NONE && index.At(index.last).start)
        front = index.At(index.last).position;
    const int count = static_cast<int>(front - index.base);
    if (count <= 0)
        return;
    // Every frame start dropped here is followed by another frame start (or
    // the front): the bytes from one to the next are an interrupted frame,
    // the bytes before the first are junk.
    std::int64_t piece = index.base;
    bool inFrame = false;
    while (index.first != NONE && index.At(index.first).position < front) {
        const Index::Marker& marker = index.At(index.first);
        if (marker.start && m_pReporter != nullptr) {
            ReportDropped(marker.position - piece, inFrame);
            piece = marker.position;
            inFrame = true;
        }
        index.Remove(index.first);
    }
    if (m_pReporter != nullptr)
        ReportDropped(front - piece, inFrame);
    MoveDown(0, count - 1);
    index.base = front;
}

void ReceiveBuffer::ReportDropped(std::int64_t count, bool interruptedFrame)
{
    if (count > 0)
        m_pReporter->OnBytesDropped(static_cast<int>(count), interruptedFrame
                                                                 ? DropReason::InterruptedFrame
                                                                 : DropReason::BeforeFrameStart);
}

int ReceiveBuffer::TakeFrame(int frameStart, std::uint8_t* out, int* outLength)
{
    Index& index = *m_pIndex;
    const int frameEnd = index.At(frameStart).next;
    const int start = static_cast<int>(index.At(frameStart).position - index.base);
    const int end = static_cast<int>(index.At(frameEnd).position - index.base);
    const int span = end - start - 1;  // 2..MAX_FRAME_SPAN for a frame with a letter
    const int length = span / 2;
    if (m_pReporter != nullptr)
        m_pReporter->OnFrameTaken(end - start + 1, DecodePairsTallied(m_pData + start + 1, span, out));
    else
        DecodePairsTo(m_pData + start + 1, span, out);
    *outLength = length;

    const int before = index.At(frameStart).prev;
    const int after = index.At(frameEnd).next;
    const int width = end - start + 1;
    for (int m = after; m != NONE; m = index.At(m).next)
        index.At(m).position -= width;
    index.scanned -= width;
    index.Remove(frameStart);
    index.Remove(frameEnd);
    MoveDown(start, end);

    // An interrupted frame start just in front and a stray end just behind
    // now meet: together they are a complete frame.
    if (before != NONE && index.At(before).start && after != NONE && !index.At(after).start) {
        const int formedStart = static_cast<int>(index.At(before).position - index.base);
        const int formedEnd = static_cast<int>(index.At(after).position - index.base);
        index.SetFrame(before, Index::KindOf(m_pData, formedStart, formedEnd),
                       formedEnd - formedStart - 1);
    }
    return length;
}

int ReceiveBuffer::ExtractFrame(std::uint8_t type, std::uint8_t* out, int* outLength)
{
    SyncIndex();
    DropFront();
    if (m_nLength <= 0)
        return NO_FRAME;
    const int frameStart = m_pIndex->kindFirst[type];
    if (frameStart == NONE)
        return NO_FRAME;
    return TakeFrame(frameStart, out, outLength);
}

int ReceiveBuffer::ExtractFirstFrame(std::uint8_t* out, int* outLength)
{
    SyncIndex();
    DropFront();
    Index& index = *m_pIndex;
    if (m_nLength <= 0 || index.takeable == 0)
        return NO_FRAME;
    int earliest = NONE;
    for (const int frameStart : index.kindFirst)
        if (frameStart != NONE &&
            (earliest == NONE || index.At(frameStart).position < index.At(earliest).position))
            earliest = frameStart;
    return TakeFrame(earliest, out, outLength);
}

void ReceiveBuffer::Append(const std::uint8_t* chunk, int count)
{
    if (chunk == nullptr || count <= 0)
        return;
    SyncIndex();
    const int kept = ChunkBytesKept(count);
    chunk += count - kept;
    const int drop = OldestBytesToDrop(m_nLength, kept);
    if (m_pReporter != nullptr && drop + (count - kept) > 0)
        m_pReporter->OnBytesDropped(drop + (count - kept), DropReason::BufferFull);
    if (drop > 0) {
        MoveDown(0, drop - 1);
        m_pIndex->DropBefore(m_pIndex->base + drop);
    }
    const int from = m_nLength;
    std::memcpy(m_pData + from, chunk, static_cast<std::size_t>(kept));
    m_nLength += kept;
    m_pIndex->Scan(m_pData, from, m_nLength);
}
