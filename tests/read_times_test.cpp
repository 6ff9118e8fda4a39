// The read-times sidecar of a capture: its round trip, and every way a file
// can be damaged, read both whole (ParseReadTimes) and as a stream from a
// file (ReadTimesReader), which must agree and say what stopped them; the
// stream also on files no one could hold in memory (a large sparse file, a
// link to /dev/zero), which it gets through at once. And the block reader
// under it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "format/BlockReader.h"
#include "format/ReadTimes.h"
#include "support/TempDir.h"

namespace {

using velmoratest::TempDir;

// Creates the file or empties it first ("wb"), so the damage table can reuse one name for each
// case. The ASSERT needs a void function and leaves only Write when it fails; the calling test
// runs on.
void Write(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// What the stream reader makes of the file at path.
struct Streamed {
    // Whether the header was accepted. It stays true when a later record is at fault, so reads and
    // stop must be looked at as well.
    bool valid = false;
    std::vector<ReadTime> reads;
    ReadTimesStop stop;
};

// batch 0: one Next at a time; otherwise NextMany of that many.
Streamed Stream(const std::string& path, std::uint64_t captureSize, std::size_t batch = 0)
{
    Streamed result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened comes back as not valid, with no reads and a default stop.
    if (file == nullptr)
        return result;
    ReadTimesReader reader(file, captureSize);
    // Asked before the first Next, so the answer is about the header alone.
    result.valid = reader.Valid();
    ReadTime read;
    if (batch == 0) {
        // Next returns false both at a clean end and at a fault; only Stop, taken after the loop,
        // tells the two apart.
        while (reader.Next(read))
            result.reads.push_back(read);
    } else {
        // The buffer is reused for each batch, so only its first got entries are new. Three reads
        // with a batch of 2 come as 2, then 1, then 0, which ends the loop.
        std::vector<ReadTime> some(batch);
        while (const std::size_t got = reader.NextMany(some.data(), batch))
            result.reads.insert(result.reads.end(), some.begin(), some.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // Taken once the reads have run out, since it tells where and why they ended, and before the
    // file is closed. The file is opened and closed here, not by the reader.
    result.stop = reader.Stop();
    std::fclose(file);
    return result;
}

// One good file is built, and the damaged ones are copies of it with a byte changed, an end cut
// off or other records behind the same header. Each goes through ParseReadTimes, then Next, then
// NextMany, and the later results are compared with the earlier ones.
TEST(ReadTimesFormat, RoundTripAndEveryDamageReadWholeAndAsAStream)
{
    std::string file;
    AppendReadTimesHeader(file, {1234567890123LL, 3, std::string("\x81\x10\x20", 3)});
    // Each read begins where the one before it ended: 0 + 8 = 8, 8 + 3 = 11, 11 + 8 = 19. That is
    // why 19 is the smallest capture size that holds them all.
    const std::vector<ReadTime> reads = {{0, 8, 1000, 5000}, {8, 3, 2000, 6000}, {11, 8, 3000, 7000}};
    for (const ReadTime& read : reads)
        AppendReadTime(file, read);

    const ReadTimesFile whole = ParseReadTimes(file, 19);
    ASSERT_TRUE(whole.valid);
    EXPECT_EQ(whole.header.startUtcNs, 1234567890123LL);
    EXPECT_EQ(whole.header.piece, 3u);
    EXPECT_EQ(whole.header.carry, std::string("\x81\x10\x20", 3));
    ASSERT_EQ(whole.reads.size(), 3u);
    EXPECT_EQ(whole.reads[2].offset, 11u);
    EXPECT_EQ(whole.reads[2].utcNs, 7000);
    EXPECT_EQ(whole.ignoredBytes, 0u);
    EXPECT_EQ(whole.stop.fault, ReadTimesFault::None);

    // 32 fixed bytes and the 3 of the carry make 35, so with records of 32 bytes the first begins
    // at byte 35, the second at 67 and the third at 99. The offsets expected in the table below
    // come from this.
    const std::size_t header = READ_TIMES_HEADER + 3;
    std::string flipped = file;
    flipped[header + READ_TIMES_RECORD + 20] ^= 1;  // the second read's time
    // The first record stays good and a whole record of zeros follows. Its count would be 0 too,
    // but BadCheck is expected and not BadLength: the check is judged before the fields.
    std::string zeros = file.substr(0, header + READ_TIMES_RECORD) + std::string(READ_TIMES_RECORD, '\0');
    std::string badMagic = file;
    badMagic[0] = 'X';
    std::string otherRecordSize = file;
    otherRecordSize[12] = 48;
    std::string longCarry = file;
    longCarry[28] = longCarry[29] = static_cast<char>(0xFF);  // a carry of 65535 bytes, longer than any frame
    // Puts other records behind the good header. AppendReadTime writes them as it does good ones,
    // so they pass their check and the reader gets as far as judging their order, length and
    // reach.
    const auto withReads = [&](const std::vector<ReadTime>& list) {
        std::string bytes = file.substr(0, header);
        for (const ReadTime& read : list)
            AppendReadTime(bytes, read);
        return bytes;
    };
    // Enough reads for the checks taken four at a time, and one changed among them.
    std::vector<ReadTime> nine;
    // Nine reads of 2 bytes at offsets 0, 2, up to 16 end at byte 18, the capture size given in
    // the table.
    for (std::uint64_t i = 0; i < 9; ++i)
        nine.push_back({i * 2, 2, static_cast<std::int64_t>(1000 + i), static_cast<std::int64_t>(5000 + i * 7)});
    const std::string many = withReads(nine);
    std::string manyFlipped = many;
    // Only the sixth record is changed, so the five before it must still be delivered, even where
    // one of them is checked together with it.
    manyFlipped[header + 5 * READ_TIMES_RECORD + 17] ^= 0x40;  // the sixth read's monotonic time
    // Reads of more than 255 bytes: no run of zeros in their records.
    std::vector<ReadTime> longer;
    // Nine reads of 300 bytes end at 2700, again exactly the capture size in the table.
    for (std::uint64_t i = 0; i < 9; ++i)
        longer.push_back({i * 300, 300, static_cast<std::int64_t>(1000 + i), static_cast<std::int64_t>(5000 + i)});
    std::string longFlipped = withReads(longer);
    longFlipped[header + 6 * READ_TIMES_RECORD + 9] ^= 0x02;  // the seventh read's count, 300 -> 812
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t captureSize;
        bool valid;
        // How many reads are kept: those before the fault still count. The texts number records
        // from 1, so a fault in record 3 goes with 2 reads here.
        std::size_t reads;
        ReadTimesFault fault;
        const char* says;  // in ReadTimesStopText
    };
    // Each case is meant to meet one fault only. The torn file has 131 - 5 = 126 bytes, which
    // leaves 126 - 99 = 27 of the third record. The read of 65537 bytes gets a capture of
    // UINT64_MAX, so that its length is at fault and not its reach. Five bytes of a good magic are
    // a cut header, not a bad magic.
    const Case cases[] = {
        {"whole", file, 19, true, 3, ReadTimesFault::None, ""},
        {"header alone", file.substr(0, header), 0, true, 0, ReadTimesFault::None, ""},
        {"nine reads", many, 18, true, 9, ReadTimesFault::None, ""},
        {"a changed time among nine", manyFlipped, 18, true, 5, ReadTimesFault::BadCheck,
         "record 6 (byte 195) does not pass its check"},
        {"nine long reads", withReads(longer), 2700, true, 9, ReadTimesFault::None, ""},
        {"a changed count among nine long reads", longFlipped, 2700, true, 6, ReadTimesFault::BadCheck,
         "record 7 (byte 227) does not pass its check"},
        {"torn last record", file.substr(0, file.size() - 5), 19, true, 2, ReadTimesFault::CutRecord,
         "ends inside record 3 (byte 99), 27 of its 32 bytes"},
        {"capture shorter than the last read", file, 18, true, 2, ReadTimesFault::PastCapture,
         "record 3 (byte 99) reaches byte 19 of a capture of 18 bytes"},
        {"a changed time", flipped, 19, true, 1, ReadTimesFault::BadCheck, "record 2 (byte 67) does not pass its check"},
        {"zeros after a power cut", zeros, 19, true, 1, ReadTimesFault::BadCheck, "record 2 (byte 67) does not pass"},
        {"a read that skips bytes", withReads({{0, 8, 1, 1}, {9, 8, 2, 2}}), 19, true, 1, ReadTimesFault::NotInOrder,
         "record 2 (byte 67) does not begin where the read before it ended"},
        {"a read of no bytes", withReads({{0, 0, 1, 1}}), 19, true, 0, ReadTimesFault::BadLength,
         "record 1 (byte 35) gives a read of 0 bytes"},
        {"a read longer than any", withReads({{0, MAX_READ_TIMES_COUNT + 1, 1, 1}}), UINT64_MAX, true, 0,
         ReadTimesFault::BadLength, "gives a read of 65537 bytes"},
        {"empty", "", 19, false, 0, ReadTimesFault::Empty, "empty"},
        {"torn header", file.substr(0, header - 1), 19, false, 0, ReadTimesFault::CutHeader,
         "cut short inside its header (34 bytes)"},
        {"a few bytes of the magic", file.substr(0, 5), 19, false, 0, ReadTimesFault::CutHeader, "cut short"},
        {"not a read-times file", badMagic, 19, false, 0, ReadTimesFault::BadMagic, "not a read-times file (bad magic)"},
        {"text", std::string("time,seconds,seq,channel,value,aux\n"), 19, false, 0, ReadTimesFault::BadMagic,
         "bad magic"},
        {"another record size", otherRecordSize, 19, false, 0, ReadTimesFault::BadLayout,
         "not a read-times file this program reads"},
        {"a carry longer than any frame", longCarry, 19, false, 0, ReadTimesFault::BadLayout, "this program reads"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadTimesFile parsed = ParseReadTimes(c.bytes, c.captureSize);
        EXPECT_EQ(parsed.valid, c.valid);
        EXPECT_EQ(parsed.reads.size(), c.reads);
        EXPECT_EQ(parsed.stop.fault, c.fault);
        EXPECT_EQ(parsed.stop.records, c.reads);
        // A fault in the header is the one thing that makes a file not valid; a fault in a record
        // leaves it valid with fewer reads.
        EXPECT_EQ(IsHeaderFault(c.fault), !c.valid);
        const std::string text = ReadTimesStopText(parsed.stop, c.captureSize);
        // An empty says is found in any text, so for the undamaged cases it is the next check,
        // that the text is empty, that counts.
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(text.empty(), c.fault == ReadTimesFault::None) << text;

        Write(dir.Entry("x.times"), c.bytes);
        const Streamed streamed = Stream(dir.Entry("x.times"), c.captureSize);
        EXPECT_EQ(streamed.valid, c.valid);
        // Must be an ASSERT: the loop below indexes both lists by the length of one. A failure
        // here ends the whole test, not just this case.
        ASSERT_EQ(streamed.reads.size(), parsed.reads.size());
        for (std::size_t i = 0; i < streamed.reads.size(); ++i)
            EXPECT_EQ(streamed.reads[i].offset, parsed.reads[i].offset);
        EXPECT_EQ(streamed.stop.fault, parsed.stop.fault);
        EXPECT_EQ(ReadTimesStopText(streamed.stop, c.captureSize), text);
        // Many at a time (fewer than there are, or more): the same reads and the same stop.
        for (const std::size_t batch : {std::size_t{1}, std::size_t{2}, std::size_t{5000}}) {
            SCOPED_TRACE(batch);
            // A batch of 1 still goes through NextMany, unlike the run above with batch 0. 5000 is
            // more than any case holds, so the fault or the end falls inside the first batch.
            const Streamed many = Stream(dir.Entry("x.times"), c.captureSize, batch);
            EXPECT_EQ(many.valid, c.valid);
            ASSERT_EQ(many.reads.size(), streamed.reads.size());
            for (std::size_t i = 0; i < many.reads.size(); ++i) {
                EXPECT_EQ(many.reads[i].offset, streamed.reads[i].offset);
                EXPECT_EQ(many.reads[i].count, streamed.reads[i].count);
                EXPECT_EQ(many.reads[i].utcNs, streamed.reads[i].utcNs);
            }
            EXPECT_EQ(many.stop.fault, streamed.stop.fault);
            EXPECT_EQ(many.stop.records, streamed.stop.records);
            EXPECT_EQ(many.stop.fileOffset, streamed.stop.fileOffset);
            EXPECT_EQ(ReadTimesStopText(many.stop, c.captureSize), text);
        }
    }
    // The ending .bin is replaced, while .raw stays and gets .times added behind it.
    EXPECT_EQ(ReadTimesPathFor("dir/x.bin"), "dir/x.times");
    EXPECT_EQ(ReadTimesPathFor("capture.raw"), "capture.raw.times");
}

TEST(ReadTimesFormat, FilesNoOneCouldHoldAreReadAtOnceToTheirFirstFault)
{
    // A reader that went on after its first fault would never come back from /dev/zero, so this
    // test ending at all is part of what it proves.
    TempDir dir;
    struct Case {
        const char* name;
        ReadTimesFault fault;
    };
    // A link to /dev/zero never ends; a sparse file of 64 GiB behind a good
    // header has only zeros where its records would be.
    ASSERT_EQ(::symlink("/dev/zero", dir.Entry("zero.times").c_str()), 0);
    std::string header;
    // With no carry the header is just its 32 fixed bytes, and the first record would begin right
    // behind it.
    AppendReadTimesHeader(header, {1, 0, {}});
    Write(dir.Entry("sparse.times"), header);
    // The shift is done in uintmax_t because 64 << 30 does not fit a 32-bit int. The header
    // written before stays in place, and the added length reads as zeros.
    std::filesystem::resize_file(dir.Entry("sparse.times"), std::uintmax_t{64} << 30);
    // On Linux fopen opens a folder for reading and only the read itself fails, so this case
    // reaches the reader and must end as Unreadable, not as an empty file.
    std::filesystem::create_directory(dir.Entry("folder.times"));
    const Case cases[] = {
        {"zero.times", ReadTimesFault::BadMagic},
        {"sparse.times", ReadTimesFault::BadCheck},
        {"folder.times", ReadTimesFault::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Streamed streamed = Stream(dir.Entry(c.name), 1000);
        EXPECT_TRUE(streamed.reads.empty());
        EXPECT_EQ(streamed.stop.fault, c.fault) << ReadTimesStopText(streamed.stop, 1000);
    }
}

TEST(BlockReader, RunsAcrossBlockEndsShortAtTheEndAndSkipped)
{
    TempDir dir;
    std::string bytes;
    // The values repeat every 251 bytes, so a run taken from the wrong place differs unless it is
    // off by a multiple of 251.
    for (std::size_t i = 0; i < 3 * BlockReader::BLOCK + 100; ++i)
        bytes += static_cast<char>(i * 7 % 251);
    Write(dir.Entry("data"), bytes);
    std::FILE* file = std::fopen(dir.Entry("data").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    BlockReader reader(file);
    std::string back;
    std::size_t got = 0;
    // Runs of odd lengths straddle every block end; the largest is a block.
    for (std::size_t run : {std::size_t{1}, std::size_t{31}, BlockReader::BLOCK, std::size_t{8}, BlockReader::BLOCK - 3}) {
        // The bytes are copied out before the next Take, so nothing here relies on the pointer
        // staying good after it.
        const std::uint8_t* at = reader.Take(run, got);
        ASSERT_EQ(got, run);
        back.append(reinterpret_cast<const char*>(at), got);
    }
    EXPECT_EQ(back, bytes.substr(0, back.size()));
    EXPECT_EQ(reader.Position(), back.size());
    // The five runs add up to 2 * BLOCK + 37 bytes, so BLOCK + 63 are left to skip.
    EXPECT_EQ(reader.SkipToEnd(), bytes.size() - back.size());
    // At the end of the file Take must set got to 0, as it still holds the length of the last run,
    // and reaching the end does not count as a failure.
    reader.Take(8, got);
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(reader.Failed());
    std::fclose(file);

    // The end of the file comes inside a run: the bytes there are.
    file = std::fopen(dir.Entry("data").c_str(), "rb");
    BlockReader tail(file);
    for (int i = 0; i < 3; ++i)
        tail.Take(BlockReader::BLOCK, got);
    // Three full blocks are gone and 100 bytes remain, so a request for a whole block comes back
    // short, with got telling how many bytes may be used.
    const std::uint8_t* last = tail.Take(BlockReader::BLOCK, got);
    ASSERT_EQ(got, 100u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(last), got), bytes.substr(bytes.size() - 100));
    std::fclose(file);
}

}  // namespace
