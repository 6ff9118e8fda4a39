// The console's button commands. Connect, Disconnect and the ten send
// commands share one sequence around one port operation; Reset, Clear and
// Exit act on the console state alone.
#include <chrono>
#include <cstdint>

#include "console/ClientDlg.h"
#include "platform/Locks.h"

namespace {

// The port box's number as the 16-bit port number: its low 16 bits, read as
// a signed value. Done through unsigned types so every step is defined.
std::int16_t PortNumberOf(std::int32_t number)
{
    const auto low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(number) & 0xFFFFu);
    return static_cast<std::int16_t>(low <= 0x7FFF ? static_cast<int>(low) : static_cast<int>(low) - 0x10000);
}

}  // namespace

void CClientDlg::RunPortCommand(const std::function<void(CString& log)>& operation)
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    // No pull first: the members hold what the edit-change pulls left there.
    UpdateData(false);
    CString log;
    CSingleLock portLock(&m_csPort);
    portLock.Lock();
    // The analysis cannot see through std::function: each operation below
    // states the two locks it runs under (REQUIRES on its lambda).
    operation(log);
    portLock.Unlock();
    m_strLastPortLog = log;
    AddComResp(log);
    AddMessage(log);
    UpdateData(false);
    dialogLock.Unlock();
}

void CClientDlg::SendFrame(const CommandFrame& frame, CString& log)
{
    const bool open = m_port.IsOpen();
    const int written = m_port.Write(frame.bytes.data(), frame.count, log);
    if (open)
        m_lineObservers.OnFrameSent({frame.bytes.data(), frame.count, written,
                                     std::chrono::steady_clock::now(), std::chrono::system_clock::now()});
    // A write to a closed port is the operator's slip, not the line's.
    if (open && written < frame.count)
        OnWriteFailed();
}

void CClientDlg::SendCommand(Command command, const CString* first, const CString* second)
{
    RunPortCommand([&](CString& log) REQUIRES(g_csDialog, m_csPort) {
        const CommandFrame frame = BuildCommandFrame(command, first ? *first : CString(),
                                                     second ? *second : CString());
        SendFrame(frame, log);
    });
}

void CClientDlg::OnConnect()
{
    RunPortCommand([this](CString& log) REQUIRES(g_csDialog, m_csPort) {
        const std::int16_t port = PortNumberOf(ParseDecimalText(m_strPort));
        if (m_port.Open(log, port) == 0) {
            m_lineHealth.StartConnection();
            m_nOpenedPort = port;
            m_bAwaitingReturn = false;
            m_returnWatch.Wake();
        }
        m_bLineOpen = m_port.IsOpen();
    });
}

void CClientDlg::OnDisconnect()
{
    RunPortCommand([this](CString& log) REQUIRES(g_csDialog, m_csPort) {
        const bool wasOpen = m_port.IsOpen();
        m_port.Close(log);
        m_bLineOpen = m_port.IsOpen();
        // The trends keep the readings before and after apart.
        if (wasOpen && !m_bLineOpen)
            m_trends.OnLineClosed(false);
        // Disconnect also ends a wait for a lost line's device.
        m_bAwaitingReturn = false;
        m_returnWatch.Wake();
    });
}

void CClientDlg::OnSendGeneral()
{
    RunPortCommand([this](CString& log) REQUIRES(g_csDialog, m_csPort) {
        // A count outside 0..3 builds no frame: nothing is written or logged.
        const std::optional<CommandFrame> frame =
            BuildGeneralFrame(m_strCmd, m_strNumPr, m_strPr1, m_strPr2, m_strPr3);
        if (frame)
            SendFrame(*frame, log);
    });
}

void CClientDlg::SendGeneral(const CString& cmd, const CString& numPr, const CString& pr1, const CString& pr2,
                             const CString& pr3)
{
    RunPortCommand([&](CString& log) REQUIRES(g_csDialog, m_csPort) {
        const std::optional<CommandFrame> frame = BuildGeneralFrame(cmd, numPr, pr1, pr2, pr3);
        if (frame)
            SendFrame(*frame, log);
    });
}

void CClientDlg::SendFixed(Command command, const CString& first, const CString& second)
{
    SendCommand(command, &first, &second);
}

CString CClientDlg::LastPortLog()
{
    CSingleLock dialogLock(&g_csDialog, true);
    return m_strLastPortLog;
}

CString CClientDlg::PortBoxText()
{
    CSingleLock dialogLock(&g_csDialog, true);
    return m_strPort;
}

void CClientDlg::SetPortBoxText(const CString& text)
{
    CSingleLock dialogLock(&g_csDialog, true);
    m_strPort = text;
}

std::int16_t CClientDlg::OpenedPortNumber()
{
    CSingleLock dialogLock(&g_csDialog, true);
    return m_nOpenedPort;
}

std::int16_t CClientDlg::PortBoxNumber()
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    const std::int16_t port = PortNumberOf(ParseDecimalText(m_strPort));
    dialogLock.Unlock();
    return port;
}

bool CClientDlg::ReadingTexts(std::array<std::string, 16>& read, std::array<std::string, 16>& stdev)
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    bool any = false;
    for (std::size_t i = 0; i < 16; ++i) {
        read[i] = m_strRead[i].Str();
        stdev[i] = m_strStdev[i].Str();
        any = any || !read[i].empty();
    }
    dialogLock.Unlock();
    return any;
}

void CClientDlg::OnSendHello() { SendCommand(Command::Hello); }
void CClientDlg::OnSendTrigger() { SendCommand(Command::Trigger); }
void CClientDlg::OnSendSetup() { SendCommand(Command::Setup, &m_strSetupArg); }
void CClientDlg::OnSendGetRdg() { SendCommand(Command::GetRdg, &m_strGetRdgArg); }
void CClientDlg::OnSendSingle() { SendCommand(Command::Single, &m_strSingleArg); }
void CClientDlg::OnSendCntns() { SendCommand(Command::Cntns, &m_strCntnsArg); }
void CClientDlg::OnSendConv() { SendCommand(Command::Conv, &m_strConvArg1, &m_strConvArg2); }
void CClientDlg::OnSendRate() { SendCommand(Command::Rate, &m_strRateArg1, &m_strRateArg2); }
void CClientDlg::OnSendPerid() { SendCommand(Command::Perid, &m_strPeriodArg1, &m_strPeriodArg2); }

void CClientDlg::OnReset()
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    UpdateData(true);
    // The statistics start afresh at the next value report.
    m_strStdev[0] = "-1";
    UpdateData(false);
    dialogLock.Unlock();
}

void CClientDlg::OnClear()
{
    // The next refresh tick does the clearing.
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    m_bClearRequested = true;
    dialogLock.Unlock();
}

void CClientDlg::OnExit()
{
    // Stop flag under the lock, then the waits with no lock held.
    StopWorkers();
    if (m_pView != nullptr)
        m_pView->EndDialog(IDCANCEL);
}
