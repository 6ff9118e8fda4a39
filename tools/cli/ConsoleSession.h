// The console run without a window: the same CClientDlg, port and reader
// thread the window uses, with every text it posts handed to an observer
// (printed) as it comes, and the reader's typed stream to whoever follows it
// (rows, a capture).
#pragma once

#include <string>
#include <vector>

#include "PostObserver.h"
#include "console/ClientDlg.h"

inline constexpr int EXIT_PORT_FAILED = 1;

class ConsoleSession {
public:
    explicit ConsoleSession(PostObserver& observer);
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Lets observer follow the reader's typed stream (LineEvents.h), on the
    // reader thread with no lock held. Before Connect only.
    void AddLineObserver(LineObserver& observer) { m_dialog.AddLineObserver(observer); }

    // Starts the workers and connects like the Connect button with port in
    // the port box. When the port did not open, the console's own text goes
    // to stderr and the result is false; otherwise the connect texts go to
    // the observer and every later text follows as it is posted.
    bool Connect(const std::string& port);

    // Disconnect, then stop the workers (their texts still reach the observer).
    void Finish();

    CClientDlg& Dialog() { return m_dialog; }

private:
    void OnPosted(Pane pane, const CString& text);

    struct HeldText {
        Pane pane;
        CString text;
    };

    PostObserver& m_observer;
    CClientDlg m_dialog;
    bool m_bHolding = true;  // texts of the connect wait until it is known to have worked
    std::vector<HeldText> m_held;
    bool m_bFinished = false;
};
