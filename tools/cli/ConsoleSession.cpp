/*
 * Holds back the texts posted during the connect until its outcome is known, then replays them to
 * the observer in order or prints one copy on stderr. m_bHolding and m_held are shared with the
 * posting threads under g_csDialog.
 */
#include "ConsoleSession.h"

#include <cstdio>

#include "TextOutput.h"
#include "platform/Locks.h"

ConsoleSession::ConsoleSession(PostObserver& observer, const std::string& program)
    : m_observer(observer), m_session(program)
{
    // Runs with g_csDialog held by the posting thread: hand on, nothing more.
    m_session.SetPostObserver([this](Pane pane, const CString& text) { OnPosted(pane, text); });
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
    m_session.SetPortBoxText(port);
    m_session.Start();
    m_session.Connect();
    const bool open = m_session.IsLineOpen();

    // Kept through the whole replay: a posting thread has to wait, so no later text reaches the
    // observer ahead of the held ones. Holding ends after a failed connect too.
    CSingleLock dialogLock(&g_csDialog);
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

void ConsoleSession::Finish(std::chrono::milliseconds patience)
{
    m_session.Close(patience);
}
