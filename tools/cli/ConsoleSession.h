// The console run without a window: the same CClientDlg, port and reader
// thread the window uses, with every text it posts printed as it comes.
#pragma once

#include <string>
#include <vector>

#include "TextOutput.h"
#include "console/ClientDlg.h"

inline constexpr int EXIT_PORT_FAILED = 1;

class ConsoleSession {
public:
    explicit ConsoleSession(PostPrinter& printer);
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Starts the workers and connects like the Connect button with port in
    // the port box. When the port did not open, the console's own text goes
    // to stderr and the result is false; otherwise the connect texts are
    // printed and every later text is printed as it is posted.
    bool Connect(const std::string& port);

    // Disconnect, then stop the workers (their texts are still printed).
    void Finish();

    CClientDlg& Dialog() { return m_dialog; }

private:
    void OnPosted(Pane pane, const CString& text);

    struct HeldText {
        Pane pane;
        CString text;
    };

    PostPrinter& m_printer;
    CClientDlg m_dialog;
    bool m_bHolding = true;  // texts of the connect wait until it is known to have worked
    std::vector<HeldText> m_held;
    bool m_bFinished = false;
};
