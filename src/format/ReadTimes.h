// The read-times sidecar of a recording's capture: for every read, where its
// bytes start in the capture, how many there are, and when the read was
// taken (monotonic nanoseconds since the recording started, and UTC). With
// it, a capture is handed to the reader pass in the reads it was received
// in, at the times it was received, so its value table comes out as it was
// recorded.
//
// A piece may begin in the middle of a frame (a recording starts, or a piece
// ends, whenever it is asked to). The bytes of that frame read before the
// piece, from its frame start on, travel in the header as the carry: they
// go to the reader pass ahead of the first read, so the frame comes out of
// the piece as it came out of the line.
//
// Layout (little-endian): a header
//   "VMRTIME1", u32 header size (32 + carry), u32 record size (32),
//   i64 the recording's start (UTC, ns since 1970), u32 the piece's number,
//   u32 carry bytes, then the carry
// then one 32-byte record per read
//   u64 offset, u32 count, u32 check, i64 monotonic ns, i64 UTC ns
// where check is a hash of the other four fields: a record torn or left as
// zeros by a power cut does not pass for a read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

inline constexpr int READ_TIMES_HEADER = 32;
inline constexpr int READ_TIMES_RECORD = 32;

struct ReadTime {
    std::uint64_t offset = 0;
    std::uint32_t count = 0;
    std::int64_t monotonicNs = 0;  // since the recording started
    std::int64_t utcNs = 0;        // since 1970
};

struct ReadTimesHeader {
    std::int64_t startUtcNs = 0;
    std::uint32_t piece = 0;
    std::string carry;  // bytes of a frame begun before the piece
};

// The longest carry: a frame start and the most codeword bytes a frame
// that can be taken has; a longer open frame is never taken anyway.
inline constexpr std::size_t MAX_CARRY = 2001;

void AppendReadTimesHeader(std::string& out, const ReadTimesHeader& header);
void AppendReadTime(std::string& out, const ReadTime& read);

// Why the reading of a read-times file stopped before its end, if it did.
enum class ReadTimesFault {
    None,         // every byte read: the header and whole records
    Unreadable,   // the file could not be read (errno in ReadTimesStop)
    Empty,        // no bytes at all
    CutHeader,    // shorter than its header
    BadMagic,     // does not begin as a read-times file
    BadLayout,    // a header whose sizes this program does not read
    CutRecord,    // ends inside a record (a write cut short)
    BadCheck,     // a record that does not pass its check (torn, or zeros)
    NotInOrder,   // a record that does not begin where the one before ended
    BadLength,    // a read of no bytes, or of more than MAX_READ_TIMES_COUNT
    PastCapture,  // a read that reaches past the capture's end
};

// The most bytes one record may say were read. The console reads 8 at a
// time; a record beyond this bound cannot come from any reader and would
// have a decoder hold it whole.
inline constexpr std::uint32_t MAX_READ_TIMES_COUNT = 65536;

// Where and why the reading stopped.
struct ReadTimesStop {
    ReadTimesFault fault = ReadTimesFault::None;
    std::uint64_t records = 0;     // whole good records before the stop
    std::uint64_t fileOffset = 0;  // the byte of the file where it stopped
    std::uint64_t bytes = 0;       // CutHeader, CutRecord: the bytes there were
    std::uint64_t readEnd = 0;     // PastCapture: where the read would end
    std::uint64_t count = 0;       // BadLength: the length it gave
    int error = 0;                 // Unreadable: errno
};

// True where the header itself is not one: the file says nothing about
// when the capture came, nor what frame its piece begins inside of.
bool IsHeaderFault(ReadTimesFault fault);
// What is wrong, for a person: "not a read-times file (bad magic)",
// "record 57 (byte 1856) does not pass its check"; "" for None.
std::string ReadTimesStopText(const ReadTimesStop& stop, std::uint64_t captureSize);

struct ReadTimesFile {
    bool valid = false;            // the header is one
    ReadTimesHeader header;
    std::vector<ReadTime> reads;   // in order, each right behind the one before
    std::uint64_t ignoredBytes = 0;  // after the last good record
    ReadTimesStop stop;
};

// Reads the sidecar's bytes: the records up to the first that is torn, does
// not pass its check, does not follow on from the one before, or reaches
// past captureSize bytes.
ReadTimesFile ParseReadTimes(const std::string& bytes, std::uint64_t captureSize);

class BlockReader;

// The same, read from a file front to back in the memory of one block,
// whatever its size: the header at once, then one record at a time.
class ReadTimesReader {
public:
    // Reads the header from file (not closed here). captureSize bounds the
    // reads (UINT64_MAX where it is not known).
    ReadTimesReader(std::FILE* file, std::uint64_t captureSize);
    ~ReadTimesReader();
    ReadTimesReader(const ReadTimesReader&) = delete;
    ReadTimesReader& operator=(const ReadTimesReader&) = delete;

    bool Valid() const { return m_bValid; }
    const ReadTimesHeader& Header() const { return m_header; }
    // The next read; false at the end of the file or at the first record
    // that cannot be valid (Stop() says which).
    bool Next(ReadTime& read);
    // Up to `most` next reads into reads[] at once, as that many Next calls
    // would give them (fewer at the end or at a record that cannot be
    // valid); their checks are taken together, which is several times
    // quicker than one by one (a day's recording has some 60 million reads).
    std::size_t NextMany(ReadTime* reads, std::size_t most);
    const ReadTimesStop& Stop() const { return m_stop; }

private:
    std::unique_ptr<BlockReader> m_blocks;
    std::uint64_t m_nCaptureSize;
    bool m_bValid = false;
    bool m_bDone = false;
    ReadTimesHeader m_header;
    std::uint64_t m_nExpected = 0;  // the offset the next read must begin at
    ReadTimesStop m_stop;
};

// Where the sidecar of a capture is: "x.bin" -> "x.times", otherwise the
// capture's name with ".times" added.
std::string ReadTimesPathFor(const std::string& capturePath);
