#include "ConsoleSession.h"

#include <cstdio>

#include "TextOutput.h"
#include "platform/Locks.h"

ConsoleSession::ConsoleSession(PostObserver& observer) : m_observer(observer)
{
    // Runs with g_csDialog held by the posting thread: hand on, nothing more.
    m_dialog.m_postObserver = [this](Pane pane, const CString& text) { OnPosted(pane, text); };
}

ConsoleSession::~ConsoleSession()
{
    Finish();
}

void ConsoleSession::OnPosted(Pane pane, const CString& text)
{
    if (m_bHolding)
        m_held.push_back({pane, text});
    else
        m_observer.OnPosted(pane, text);
}

bool ConsoleSession::Connect(const std::string& port)
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    m_dialog.m_strPort = port.c_str();
    dialogLock.Unlock();

    m_dialog.StartWorkers();
    m_dialog.OnConnect();

    CSingleLock portLock(&g_csPort);
    portLock.Lock();
    const bool open = m_dialog.m_port.IsOpen();
    portLock.Unlock();

    dialogLock.Lock();
    std::vector<HeldText> held;
    held.swap(m_held);
    m_bHolding = false;
    if (!open) {
        // The connect log went to both panes; one copy is the console's text.
        if (!held.empty())
            for (const std::string& line : VisibleLines(held.front().text.View()))
                std::fprintf(stderr, "%s\n", line.c_str());
    } else {
        for (const HeldText& entry : held)
            m_observer.OnPosted(entry.pane, entry.text);
    }
    dialogLock.Unlock();
    return open;
}

void ConsoleSession::Finish()
{
    if (m_bFinished)
        return;
    m_bFinished = true;
    CSingleLock portLock(&g_csPort);
    portLock.Lock();
    const bool open = m_dialog.m_port.IsOpen();
    portLock.Unlock();
    if (open)
        m_dialog.OnDisconnect();
    m_dialog.StopWorkers();
}
