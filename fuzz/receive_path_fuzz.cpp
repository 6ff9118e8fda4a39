// The receive path on arbitrary bytes in arbitrary chunk sizes: append,
// extraction of E, O, V and C frames, their texts and the statistics, as the
// reader runs them. After every step the buffer keeps its invariants and
// holds exactly what the plain rescan-from-the-start extraction leaves.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/ReferenceExtract.h"
#include "console/ClientDlg.h"
#include "workers/ReceiveContext.h"
#include "workers/ReaderThread.h"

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
    auto dialog = std::make_unique<CClientDlg>();
    ReceiveContext context;
    context.m_pDialog = dialog.get();
    context.m_pPort = &dialog->m_port;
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
            while (ReferenceExtractFrame(*reference, type, out, &length) != -2) {
            }
        CheckSame(context, *reference);
    }
    return 0;
}
