/*
 * Writes and checks a binary file of read times: a header, then fixed-size records that each give
 * one read's place in the capture, its length and its two clock times. The append functions lay
 * out the bytes; ParseReadTimes takes a whole file in memory, ReadTimesReader streams it through a
 * BlockReader, and both use the same header and record checks. Each record must begin where the
 * one before it ended, so reading stops for good at the first fault. The good records before it
 * stay usable, and a ReadTimesStop keeps the reason and place for ReadTimesStopText to put into
 * words.
 */
#include "format/ReadTimes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "format/BlockReader.h"

namespace {

constexpr char kMagic[8] = {'V', 'M', 'R', 'T', 'I', 'M', 'E', '1'};

// Appends the low `bytes` bytes of value, lowest first, whatever the machine's order: 0x0102 in 4
// bytes becomes 02 01 00 00. Higher bytes are dropped without notice, so the value must fit the
// field.
void Put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads back what Put wrote. `bytes` may be at most 8, and the caller must have made sure that
// in[at, at + bytes) exists.
std::uint64_t Get(const std::uint8_t* in, std::size_t at, int bytes)
{
    if constexpr (std::endian::native == std::endian::little) {
        // The file's order is the machine's: one load (a day's recording
        // has some 60 million records to take apart).
        std::uint64_t value = 0;
        // The copy fills the low bytes of a little-endian value, so a field shorter than 8 bytes
        // relies on value starting as zero. memcpy also allows a field at any alignment.
        std::memcpy(&value, in + at, static_cast<std::size_t>(bytes));
        return value;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t{in[at + static_cast<std::size_t>(i)]} << (8 * i);
    return value;
}

// The writer's hash. It must give the same result as RecordCheck and RecordChecks4, which work on
// the stored bytes; a change to one alone makes the readers reject what AppendReadTime writes.
std::uint32_t Check(const ReadTime& read)
{
    // FNV-1a over the four fields.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // count is widened to 8 bytes, so its upper four are hashed as zeros. They fall where the
    // record stores the check itself, which is why the functions working on bytes treat bytes 12
    // to 15 as zero.
    for (std::uint64_t field : {read.offset, std::uint64_t{read.count},
                                static_cast<std::uint64_t>(read.monotonicNs),
                                static_cast<std::uint64_t>(read.utcNs)})
        for (int i = 0; i < 8; ++i) {
            hash ^= (field >> (8 * i)) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    // Never 0, so a record of zeros never passes.
    const auto check = static_cast<std::uint32_t>(hash ^ (hash >> 32));
    return check != 0 ? check : 1;
}

// The same hash taken from a record's bytes, as AppendReadTime laid them
// out (the fields little-endian, count as its four bytes and four zeros),
// for four records at once: four chains of multiplications side by side,
// where one record's chain would leave the processor waiting on each.
constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
// Hashing a zero byte leaves the xor without effect and only multiplies by the prime, so a run of
// n zeros is one multiplication by the prime's n-th power, modulo 2^64.
constexpr std::uint64_t kFnvPrime4 = kFnvPrime * kFnvPrime * kFnvPrime * kFnvPrime;  // four zero bytes
constexpr std::uint64_t kFnvPrime7 = kFnvPrime4 * kFnvPrime * kFnvPrime * kFnvPrime;  // seven

// Folds the high half of the hash into the low half and replaces 0 by 1, the same ending as in
// Check.
std::uint32_t Finished(std::uint64_t hash)
{
    const auto check = static_cast<std::uint32_t>(hash ^ (hash >> 32));
    return check != 0 ? check : 1;
}

// Needs four whole records in a row at `records` and room for four results. Each result equals
// RecordCheck of that record; only the speed differs.
void RecordChecks4(const std::uint8_t* records, std::uint32_t* checks)
{
    // Four plain variables: an array of four was kept in memory, each step
    // a store and a load on the chain.
    const std::uint8_t* r0 = records;
    const std::uint8_t* r1 = records + READ_TIMES_RECORD;
    const std::uint8_t* r2 = records + 2 * READ_TIMES_RECORD;
    const std::uint8_t* r3 = records + 3 * READ_TIMES_RECORD;
    std::uint64_t h0 = kFnvBasis, h1 = kFnvBasis, h2 = kFnvBasis, h3 = kFnvBasis;
    const auto step = [&](int at) {
        h0 = (h0 ^ r0[at]) * kFnvPrime;
        h1 = (h1 ^ r1[at]) * kFnvPrime;
        h2 = (h2 ^ r2[at]) * kFnvPrime;
        h3 = (h3 ^ r3[at]) * kFnvPrime;
    };
    const auto zeros = [&](std::uint64_t prime) {
        h0 *= prime;
        h1 *= prime;
        h2 *= prime;
        h3 *= prime;
    };
    // A zero byte only multiplies: the usual record (a capture below 4 GiB,
    // a read below 256 bytes) has seven zeros in a row after its count's
    // low byte, and four after its offset's low four.
    const auto usual = [](const std::uint8_t* r) {
        // Bytes 12 to 15 are left out of the test, as they hold the stored check and count as
        // zeros anyway. With bytes 9 to 11 they make the run of seven.
        return (r[4] | r[5] | r[6] | r[7] | r[9] | r[10] | r[11]) == 0;
    };
    // The four chains advance together, so one unusual record sends all four down the longer way.
    // Both ways account for bytes 0 to 15: here 4 hashed, 4 zeros, 1 hashed and 7 zeros; below, 12
    // hashed and 4 zeros.
    if (usual(r0) && usual(r1) && usual(r2) && usual(r3)) {
        for (int at = 0; at < 4; ++at)
            step(at);
        zeros(kFnvPrime4);
        step(8);
        zeros(kFnvPrime7);
    } else {
        for (int at = 0; at < 12; ++at)
            step(at);
        zeros(kFnvPrime4);
    }
    for (int at = 16; at < READ_TIMES_RECORD; ++at)
        step(at);
    checks[0] = Finished(h0);
    checks[1] = Finished(h1);
    checks[2] = Finished(h2);
    checks[3] = Finished(h3);
}

// The plain form for a single record, used by CheckRecord and for the records left over from
// groups of four.
std::uint32_t RecordCheck(const std::uint8_t* record)
{
    std::uint64_t hash = kFnvBasis;
    for (int at = 0; at < READ_TIMES_RECORD; ++at) {
        hash ^= (at >= 12 && at < 16) ? 0 : record[at];
        hash *= kFnvPrime;
    }
    return Finished(hash);
}

}  // namespace

void AppendReadTimesHeader(std::string& out, const ReadTimesHeader& header)
{
    out.append(kMagic, sizeof kMagic);
    // The stored header size includes the carry: with 10 carried bytes it is READ_TIMES_HEADER +
    // 10. CheckHeader compares it with the carry size stored at byte 28, so the two must stay in
    // step.
    Put(out, READ_TIMES_HEADER + header.carry.size(), 4);
    Put(out, READ_TIMES_RECORD, 4);
    Put(out, static_cast<std::uint64_t>(header.startUtcNs), 8);
    Put(out, header.piece, 4);
    Put(out, header.carry.size(), 4);
    out += header.carry;
}

// The order and widths here are what CheckRecordAgainst and the hashes on bytes expect: offset at
// 0, count at 8, check at 12, monotonic time at 16, UTC time at 24.
void AppendReadTime(std::string& out, const ReadTime& read)
{
    Put(out, read.offset, 8);
    Put(out, read.count, 4);
    Put(out, Check(read), 4);
    Put(out, static_cast<std::uint64_t>(read.monotonicNs), 8);
    Put(out, static_cast<std::uint64_t>(read.utcNs), 8);
}

namespace {

// The header's fault, or None with header filled and its size in
// headerSize. `available` bytes are at data; complete says the file has no
// more than those.
ReadTimesFault CheckHeader(const std::uint8_t* data, std::size_t available, ReadTimesHeader& header,
                           std::size_t& headerSize)
{
    if (available == 0)
        return ReadTimesFault::Empty;
    // Compares only as many bytes as there are, so a file of just "VMR" is reported as a cut
    // header, while "ABC" is bad magic.
    if (std::memcmp(data, kMagic, std::min(available, sizeof kMagic)) != 0)
        return ReadTimesFault::BadMagic;
    if (available < READ_TIMES_HEADER)
        return ReadTimesFault::CutHeader;
    const auto carried = static_cast<std::size_t>(Get(data, 28, 4));
    // The sizes are judged before the carry is looked for, so a wrong layout is not mistaken for a
    // file cut short. The limit on carried also bounds what is copied into the header.
    if (Get(data, 12, 4) != READ_TIMES_RECORD || carried > MAX_CARRY ||
        Get(data, 8, 4) != READ_TIMES_HEADER + carried)
        return ReadTimesFault::BadLayout;
    headerSize = READ_TIMES_HEADER + carried;
    if (available < headerSize)
        return ReadTimesFault::CutHeader;
    header.startUtcNs = static_cast<std::int64_t>(Get(data, 16, 8));
    header.piece = static_cast<std::uint32_t>(Get(data, 24, 4));
    header.carry.assign(reinterpret_cast<const char*>(data) + READ_TIMES_HEADER, carried);
    return ReadTimesFault::None;
}

// One whole record's fault, or None with read filled; computed is the
// hash of its fields (RecordCheck).
ReadTimesFault CheckRecordAgainst(const std::uint8_t* data, std::uint32_t computed, std::uint64_t expected,
                                  std::uint64_t captureSize, ReadTime& read)
{
    read.offset = Get(data, 0, 8);
    read.count = static_cast<std::uint32_t>(Get(data, 8, 4));
    const auto check = static_cast<std::uint32_t>(Get(data, 12, 4));
    read.monotonicNs = static_cast<std::int64_t>(Get(data, 16, 8));
    read.utcNs = static_cast<std::int64_t>(Get(data, 24, 8));
    // The check comes first, as the other fields mean nothing if it fails. read is already filled
    // by then, even for a faulty record, because NoteRecordFault takes its numbers from it.
    if (check != computed)
        return ReadTimesFault::BadCheck;
    // Reads must follow each other without gap or overlap: after offset 0 with count 10, the next
    // offset must be 10.
    if (read.offset != expected)
        return ReadTimesFault::NotInOrder;
    if (read.count == 0 || read.count > MAX_READ_TIMES_COUNT)
        return ReadTimesFault::BadLength;
    // offset equals expected here, which is 0 or the end of a record that already passed this
    // test, so a damaged huge offset cannot reach this sum and wrap it.
    if (read.offset + read.count > captureSize)
        return ReadTimesFault::PastCapture;
    return ReadTimesFault::None;
}

ReadTimesFault CheckRecord(const std::uint8_t* data, std::uint64_t expected, std::uint64_t captureSize,
                           ReadTime& read)
{
    return CheckRecordAgainst(data, RecordCheck(data), expected, captureSize, read);
}

// Fills the stop for a whole record that failed. ReadTimesStopText uses count only for BadLength
// and readEnd only for PastCapture; the record count is kept by the callers.
void NoteRecordFault(ReadTimesStop& stop, ReadTimesFault fault, const ReadTime& read, std::uint64_t fileOffset)
{
    stop.fault = fault;
    stop.fileOffset = fileOffset;
    stop.count = read.count;
    stop.readEnd = read.offset + read.count;
}

}  // namespace

bool IsHeaderFault(ReadTimesFault fault)
{
    switch (fault) {
    case ReadTimesFault::Unreadable:
    case ReadTimesFault::Empty:
    case ReadTimesFault::CutHeader:
    case ReadTimesFault::BadMagic:
    case ReadTimesFault::BadLayout:
        return true;
    default:
        return false;
    }
}

std::string ReadTimesStopText(const ReadTimesStop& stop, std::uint64_t captureSize)
{
    // records counts the good ones, so the faulty one is the next: after 3 good records the text
    // says "record 4".
    const std::string record = "record " + std::to_string(stop.records + 1) + " (byte " +
                               std::to_string(stop.fileOffset) + ")";
    switch (stop.fault) {
    case ReadTimesFault::None:
        return {};
    case ReadTimesFault::Unreadable:
        return std::string("cannot be read (") + std::strerror(stop.error) + ")";
    case ReadTimesFault::Empty:
        return "empty";
    case ReadTimesFault::CutHeader:
        return "cut short inside its header (" + std::to_string(stop.bytes) + " bytes)";
    case ReadTimesFault::BadMagic:
        return "not a read-times file (bad magic)";
    case ReadTimesFault::BadLayout:
        return "not a read-times file this program reads (its header gives other sizes)";
    case ReadTimesFault::CutRecord:
        return "ends inside " + record + ", " + std::to_string(stop.bytes) + " of its " +
               std::to_string(READ_TIMES_RECORD) + " bytes";
    case ReadTimesFault::BadCheck:
        return record + " does not pass its check";
    case ReadTimesFault::NotInOrder:
        return record + " does not begin where the read before it ended";
    case ReadTimesFault::BadLength:
        return record + " gives a read of " + std::to_string(stop.count) + " bytes";
    case ReadTimesFault::PastCapture:
        return record + " reaches byte " + std::to_string(stop.readEnd) + " of a capture of " +
               std::to_string(captureSize) + " bytes";
    }
    return {};
}

ReadTimesFile ParseReadTimes(const std::string& bytes, std::uint64_t captureSize)
{
    ReadTimesFile file;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t headerSize = 0;
    const ReadTimesFault headerFault = CheckHeader(data, bytes.size(), file.header, headerSize);
    if (headerFault != ReadTimesFault::None) {
        file.stop.fault = headerFault;
        file.stop.bytes = bytes.size();
        file.ignoredBytes = bytes.size();
        return file;
    }
    file.valid = true;
    std::size_t at = headerSize;
    std::uint64_t expected = 0;
    // A fault leaves `at` at the start of the bad record, so that record and everything behind it
    // count as ignored. With 5 stray bytes after the last whole record, the stop is CutRecord and
    // ignoredBytes is 5.
    for (; at < bytes.size(); at += READ_TIMES_RECORD) {
        if (bytes.size() - at < READ_TIMES_RECORD) {
            file.stop.fault = ReadTimesFault::CutRecord;
            file.stop.fileOffset = at;
            file.stop.bytes = bytes.size() - at;
            break;
        }
        ReadTime read;
        const ReadTimesFault fault = CheckRecord(data + at, expected, captureSize, read);
        if (fault != ReadTimesFault::None) {
            NoteRecordFault(file.stop, fault, read, at);
            break;
        }
        expected = read.offset + read.count;
        file.reads.push_back(read);
        ++file.stop.records;
    }
    file.ignoredBytes = bytes.size() - std::min(at, bytes.size());
    return file;
}

ReadTimesReader::ReadTimesReader(std::FILE* file, std::uint64_t captureSize)
    : m_blocks(std::make_unique<BlockReader>(file)), m_nCaptureSize(captureSize)
{
    // The fixed part first; its sizes say how long the whole header is.
    std::size_t got = 0;
    const std::uint8_t* fixed = m_blocks->Take(READ_TIMES_HEADER, got);
    // Copied at once, because the bytes from Take are valid only until the next call, and the
    // carry needs another one.
    std::string header(reinterpret_cast<const char*>(fixed), got);
    ReadTimesFault fault = ReadTimesFault::None;
    if (got == READ_TIMES_HEADER && std::memcmp(fixed, kMagic, sizeof kMagic) == 0) {
        const auto carried = static_cast<std::size_t>(Get(fixed, 28, 4));
        // A larger size is not read at all; CheckHeader then finds it in the fixed part and
        // reports BadLayout.
        if (carried <= MAX_CARRY) {
            const std::uint8_t* carry = m_blocks->Take(carried, got);
            header.append(reinterpret_cast<const char*>(carry), got);
        }
    }
    std::size_t headerSize = 0;
    fault = CheckHeader(reinterpret_cast<const std::uint8_t*>(header.data()), header.size(), m_header, headerSize);
    // No bytes because of a read error is a different matter from an empty file.
    if (fault == ReadTimesFault::Empty && m_blocks->Failed())
        fault = ReadTimesFault::Unreadable;
    if (fault != ReadTimesFault::None) {
        m_stop.fault = fault;
        m_stop.bytes = header.size();
        m_stop.error = m_blocks->Error();
        m_bDone = true;
        return;
    }
    m_bValid = true;
}

// Defined here, where BlockReader is a complete type, so that m_blocks can delete it.
ReadTimesReader::~ReadTimesReader() = default;

// Gives one record, or false at the end or at a fault; from then on each call returns false.
// Reaching the end between two records leaves the fault as it was, so a caller tells the two apart
// by the stop.
bool ReadTimesReader::Next(ReadTime& read)
{
    if (m_bDone)
        return false;
    const std::uint64_t at = m_blocks->Position();
    std::size_t got = 0;
    const std::uint8_t* record = m_blocks->Take(READ_TIMES_RECORD, got);
    if (got < READ_TIMES_RECORD) {
        m_bDone = true;
        if (m_blocks->Failed()) {
            m_stop.fault = ReadTimesFault::Unreadable;
            m_stop.error = m_blocks->Error();
        } else if (got > 0) {
            m_stop.fault = ReadTimesFault::CutRecord;
            m_stop.bytes = got;
        }
        m_stop.fileOffset = at;
        return false;
    }
    const ReadTimesFault fault = CheckRecord(record, m_nExpected, m_nCaptureSize, read);
    if (fault != ReadTimesFault::None) {
        NoteRecordFault(m_stop, fault, read, at);
        m_bDone = true;
        return false;
    }
    m_nExpected = read.offset + read.count;
    ++m_stop.records;
    m_stop.fileOffset = at + READ_TIMES_RECORD;
    return true;
}

// Does the work of Next for many records and shares its state, so the two can be mixed. Only the
// returned number of entries is valid: the slot after them may hold the fields of a rejected
// record. Fewer than `most` does not mean the end; with `most` above 0, a return of 0 does.
std::size_t ReadTimesReader::NextMany(ReadTime* reads, std::size_t most)
{
    if (m_bDone || most == 0)
        return 0;
    // Take gives at most one block, and the checks array below has room for exactly this many
    // records.
    most = std::min<std::size_t>(most, BlockReader::BLOCK / READ_TIMES_RECORD);
    const std::uint64_t at = m_blocks->Position();
    std::size_t got = 0;
    const std::uint8_t* records = m_blocks->Take(most * READ_TIMES_RECORD, got);
    const std::size_t whole = got / READ_TIMES_RECORD;
    std::uint32_t checks[BlockReader::BLOCK / READ_TIMES_RECORD];
    std::size_t hashed = 0;
    // Ten whole records make two groups of four here and two single ones in the next loop.
    for (; hashed + 4 <= whole; hashed += 4)
        RecordChecks4(records + hashed * READ_TIMES_RECORD, checks + hashed);
    for (; hashed < whole; ++hashed)
        checks[hashed] = RecordCheck(records + hashed * READ_TIMES_RECORD);
    std::size_t good = 0;
    for (; good < whole; ++good) {
        const ReadTimesFault fault = CheckRecordAgainst(records + good * READ_TIMES_RECORD, checks[good], m_nExpected,
                                                        m_nCaptureSize, reads[good]);
        if (fault != ReadTimesFault::None) {
            NoteRecordFault(m_stop, fault, reads[good], at + good * READ_TIMES_RECORD);
            m_bDone = true;
            break;
        }
        m_nExpected = reads[good].offset + reads[good].count;
    }
    m_stop.records += good;
    // Returns before fileOffset is set below, so the place of the fault noted in the loop is kept.
    if (m_bDone)
        return good;
    m_stop.fileOffset = at + good * READ_TIMES_RECORD;
    // A short Take means the end or a read error, and the whole records before it are still handed
    // out. If the file ends exactly with a full request, the next call finds no bytes and finishes
    // here.
    if (got < most * READ_TIMES_RECORD) {
        // The end of the file, as Next finds it there.
        m_bDone = true;
        if (m_blocks->Failed()) {
            m_stop.fault = ReadTimesFault::Unreadable;
            m_stop.error = m_blocks->Error();
        } else if (got % READ_TIMES_RECORD != 0) {
            m_stop.fault = ReadTimesFault::CutRecord;
            m_stop.bytes = got % READ_TIMES_RECORD;
        }
    }
    return good;
}

// "run.bin" gives "run.times", "run.dat" gives "run.dat.times". A path that is only ".bin" keeps
// it and becomes ".bin.times", and the comparison is case-sensitive.
std::string ReadTimesPathFor(const std::string& capturePath)
{
    const std::string suffix = ".bin";
    if (capturePath.size() > suffix.size() &&
        capturePath.compare(capturePath.size() - suffix.size(), suffix.size(), suffix) == 0)
        return capturePath.substr(0, capturePath.size() - suffix.size()) + ".times";
    return capturePath + ".times";
}
