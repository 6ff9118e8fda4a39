// The console run without a window, as the command line shows it: a session
// whose every posted text goes to an observer (printed) as it comes, once
// the connect has worked; a connect that fails prints the console's own
// text on stderr instead.
#pragma once

#include <string>
#include <vector>

#include "PostObserver.h"
#include "session/Session.h"

inline constexpr int EXIT_PORT_FAILED = 1;

class ConsoleSession {
public:
    explicit ConsoleSession(PostObserver& observer, const std::string& program = "velmora-cli");
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Lets observer follow the reader's typed stream (LineEvents.h), on the
    // reader thread with no lock held. Before Connect only.
    void AddLineObserver(LineObserver& observer) { m_session.AddLineObserver(observer); }

    // Starts the workers and connects like the Connect button with port in
    // the port box. When the port did not open, the console's own text goes
    // to stderr and the result is false; otherwise the connect texts go to
    // the observer and every later text follows as it is posted.
    bool Connect(const std::string& port);

    // Ends the session: Disconnect, the workers, then recording and
    // publishing (their texts still reach the observer).
    void Finish(std::chrono::milliseconds patience = std::chrono::seconds(2));

    Session& Core() { return m_session; }

private:
    void OnPosted(Pane pane, const CString& text);

    struct HeldText {
        Pane pane;
        CString text;
    };

    PostObserver& m_observer;
    Session m_session;
    bool m_bHolding = true;  // texts of the connect wait until it is known to have worked
    std::vector<HeldText> m_held;
};
