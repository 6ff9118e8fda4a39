// The receive path on arbitrary bytes in arbitrary chunk sizes: append,
// extraction of E, O, V and C frames, their texts and the statistics, as the
// reader runs them (on a plain worker host: the console itself is not under
// test here). After every step the buffer keeps its invariants, holds
// exactly what the plain rescan-from-the-start extraction leaves, and the
// typed stream accounts for every byte read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/ByteLedger.h"
#include "support/ReferenceExtract.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckSame(const ReceiveContext& context, const ReferenceBuffer& reference)
{
    Check(context.m_nLength >= 0 && context.m_nLength <= RECEIVE_CAPACITY);
    Check(context.m_nLength == reference.length);
    Check(std::memcmp(context.m_pData, reference.data.data(),
                      static_cast<std::size_t>(context.m_nLength)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte of every step says how many bytes (1..8) the read
    // returned, as the line delivers them; 0 stands for a failed read.
    PlainWorkerHost host;
    ReceiveContext context;
    velmoratest::ByteLedger ledger;
    context.m_pDialog = &host;
    context.m_pObserver = &ledger;
    auto reference = std::make_unique<ReferenceBuffer>();

    std::size_t at = 0;
    while (at < size) {
        const int wanted = data[at++] % 9;
        const int n = wanted == 0 ? -1 : static_cast<int>(std::min<std::size_t>(wanted, size - at));
        const std::uint8_t* chunk = data + at;
        CString log;
        if (n < 0)
            log = "Error when reading from serial port.\r\n";
        ProcessReadResult(context, chunk, n, log);
        if (n > 0) {
            ReferenceAppend(*reference, chunk, n);
            at += static_cast<std::size_t>(n);
        }
        std::uint8_t out[1001];
        int length = 0;
        for (std::uint8_t type : {'E', 'O', 'V', 'C'})
            while (ReferenceExtractFrame(*reference, type, out, &length) != NO_FRAME) {
            }
        CheckSame(context, *reference);
        Check(ledger.Held() == context.m_nLength);
    }
    return 0;
}
