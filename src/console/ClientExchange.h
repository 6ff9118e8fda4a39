// What dialog 102's controls show of the console, in the order the exchange
// runs, and what its buttons run: one table for every window that shows the
// console (the Qt window and the Win32 dialog), so they cannot drift apart.
#pragma once

#include <array>
#include <vector>

#include "console/ClientDlg.h"

// One control and the console member it shows: an edit box's text or a pane.
struct ExchangeBinding {
    int id = 0;
    CString* text = nullptr;  // an edit box
    CPaneText* pane = nullptr;  // a pane
    // The operator's edits reach the console at once (OnEditChange): the
    // port, the general command, the command arguments and the deviations of
    // channels 0 to 5 (the first of which takes the statistics' reset request).
    bool notifies = false;
};

// Every pair, in exchange order. Only takes the members' addresses; the
// exchange itself reads and writes them under g_csDialog (the analysis counts
// taking an address as an access, so this one is not checked).
std::vector<ExchangeBinding> ExchangeBindings(CClientDlg& console) NO_THREAD_SAFETY_ANALYSIS;

// The buttons and the console command each runs.
struct ButtonCommand {
    int id;
    void (*run)(CClientDlg& console);
};
extern const std::array<ButtonCommand, 15> kButtonCommands;
