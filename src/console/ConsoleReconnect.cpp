// Reconnect after an unplug: the reader thread, finding the open line lost,
// closes the port and waits (on inotify, not polling) for the device of the
// same COM number to come back, then opens it as Connect does.
#include <chrono>

#include "console/ClientDlg.h"
#include "platform/Locks.h"
#include "serial/DeviceWatch.h"

namespace {

// Longest sleep between looks at the device and the stop flag when no event
// comes: a device that appears where nothing is watched (a link's target in
// another directory) is still found.
constexpr std::chrono::milliseconds kReturnRecheck(500);

}  // namespace

void CClientDlg::SetReconnect(bool on)
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    m_bReconnect = on;
    // Turned off while waiting: the wait ends, the port stays closed.
    if (!on && m_bAwaitingReturn) {
        m_bAwaitingReturn = false;
        m_returnWatch.Wake();
    }
    dialogLock.Unlock();
}

bool CClientDlg::IsReconnectOn()
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    const bool on = m_bReconnect;
    dialogLock.Unlock();
    return on;
}

bool CClientDlg::IsAwaitingReturn()
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    const bool waiting = m_bAwaitingReturn;
    dialogLock.Unlock();
    return waiting;
}

bool CClientDlg::ReopenLostPort(std::int16_t port)
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    if (!m_bAwaitingReturn) {
        dialogLock.Unlock();
        return true;  // Disconnect, Connect or the switch ended the wait
    }
    CString log;
    CSingleLock portLock(&m_csPort);
    portLock.Lock();
    bool open = false;
    if (m_port.IsOpen()) {
        open = true;
    } else if (m_port.Open(log, port) == 0) {
        m_lineHealth.StartConnection();
        open = true;
    } else if (m_port.IsOpen()) {
        // Found but not configurable (yet): let go and wait on.
        CString ignored;
        m_port.Close(ignored);
    }
    m_bLineOpen = m_port.IsOpen();
    portLock.Unlock();
    if (open) {
        m_bAwaitingReturn = false;
        // Connect's texts, in Connect's order; a failed try posts nothing
        // (a node whose permissions udev has not set yet fails once or twice).
        if (!log.IsEmpty()) {
            AddComResp(log);
            AddMessage(log);
        }
    }
    dialogLock.Unlock();
    return open;
}

void CClientDlg::OnReadFailed()
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    if (!m_bReconnect) {
        dialogLock.Unlock();
        return;
    }
    const std::int16_t port = m_nOpenedPort;
    CSingleLock portLock(&m_csPort);
    portLock.Lock();
    if (!m_port.IsOpen() || !LineIsLost(m_port.m_hPort, port)) {
        portLock.Unlock();
        dialogLock.Unlock();
        return;
    }
    const std::string lastDevice = DevicePathOf(m_port.m_hPort);
    CString ignored;
    m_port.Close(ignored);
    m_bLineOpen = m_port.IsOpen();
    portLock.Unlock();
    m_trends.OnLineClosed(true);
    m_bAwaitingReturn = true;
    CString waiting;
    waiting.Format("Waiting for COM%d to return\r\n", static_cast<int>(port));
    AddMessage(waiting);
    dialogLock.Unlock();

    for (;;) {
        if (IsStopRequested() || !IsAwaitingReturn())
            break;
        // Armed before the look, so a return between the two is not missed.
        m_returnWatch.Watch(ReturnDirectories(port, lastDevice));
        if (PortDevicePresent(port) && ReopenLostPort(port))
            break;
        m_returnWatch.Wait(kReturnRecheck);
    }
    m_returnWatch.Unwatch();
}
