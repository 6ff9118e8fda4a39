#include "format/ReadTimes.h"

#include <cstring>

namespace {

constexpr char kMagic[8] = {'V', 'M', 'R', 'T', 'I', 'M', 'E', '1'};

void Put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t Get(const std::string& in, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])} << (8 * i);
    return value;
}

std::uint32_t Check(const ReadTime& read)
{
    // FNV-1a over the four fields.
    std::uint64_t hash = 0xcbf29ce484222325ull;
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

}  // namespace

void AppendReadTimesHeader(std::string& out, const ReadTimesHeader& header)
{
    out.append(kMagic, sizeof kMagic);
    Put(out, READ_TIMES_HEADER + header.carry.size(), 4);
    Put(out, READ_TIMES_RECORD, 4);
    Put(out, static_cast<std::uint64_t>(header.startUtcNs), 8);
    Put(out, header.piece, 4);
    Put(out, header.carry.size(), 4);
    out += header.carry;
}

void AppendReadTime(std::string& out, const ReadTime& read)
{
    Put(out, read.offset, 8);
    Put(out, read.count, 4);
    Put(out, Check(read), 4);
    Put(out, static_cast<std::uint64_t>(read.monotonicNs), 8);
    Put(out, static_cast<std::uint64_t>(read.utcNs), 8);
}

ReadTimesFile ParseReadTimes(const std::string& bytes, std::uint64_t captureSize)
{
    ReadTimesFile file;
    const auto carried = [&bytes] { return static_cast<std::size_t>(Get(bytes, 28, 4)); };
    if (bytes.size() < READ_TIMES_HEADER || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
        Get(bytes, 12, 4) != READ_TIMES_RECORD || carried() > MAX_CARRY ||
        Get(bytes, 8, 4) != READ_TIMES_HEADER + carried() ||
        bytes.size() < READ_TIMES_HEADER + carried()) {
        file.ignoredBytes = bytes.size();
        return file;
    }
    file.valid = true;
    file.header.startUtcNs = static_cast<std::int64_t>(Get(bytes, 16, 8));
    file.header.piece = static_cast<std::uint32_t>(Get(bytes, 24, 4));
    file.header.carry = bytes.substr(READ_TIMES_HEADER, carried());
    std::size_t at = READ_TIMES_HEADER + carried();
    std::uint64_t expected = 0;
    for (; at + READ_TIMES_RECORD <= bytes.size(); at += READ_TIMES_RECORD) {
        ReadTime read;
        read.offset = Get(bytes, at, 8);
        read.count = static_cast<std::uint32_t>(Get(bytes, at + 8, 4));
        const auto check = static_cast<std::uint32_t>(Get(bytes, at + 12, 4));
        read.monotonicNs = static_cast<std::int64_t>(Get(bytes, at + 16, 8));
        read.utcNs = static_cast<std::int64_t>(Get(bytes, at + 24, 8));
        if (check != Check(read) || read.offset != expected || read.count == 0 ||
            read.offset + read.count > captureSize)
            break;
        expected = read.offset + read.count;
        file.reads.push_back(read);
    }
    file.ignoredBytes = bytes.size() - at;
    return file;
}

std::string ReadTimesPathFor(const std::string& capturePath)
{
    const std::string suffix = ".bin";
    if (capturePath.size() > suffix.size() &&
        capturePath.compare(capturePath.size() - suffix.size(), suffix.size(), suffix) == 0)
        return capturePath.substr(0, capturePath.size() - suffix.size()) + ".times";
    return capturePath + ".times";
}
