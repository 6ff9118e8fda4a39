// velmora-client.exe: the operator console window on Windows.
#include "session/Session.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "session/StartOptions.h"
#include "winview/ClientDialog.h"

int main(int argc, char** argv)
{
    StartOptions options;
    std::string error;
    if (!ReadStartOptions(argc, argv, options, error)) {
        // A window program has no terminal to tell: the message box does.
        MessageBoxA(nullptr, error.c_str(), "velmora-client", MB_OK | MB_ICONERROR);
        return 2;
    }
    InitCommonControls();

    Session session("velmora-client");
    // Before the window's first push, which shows it in the port box.
    if (options.port)
        session.SetPortBoxText(*options.port);
    CClientDialog dialog(session);
    if (options.connect)
        dialog.ConnectWhenUp();
    dialog.DoModal();
    // The session stops and waits for its workers on every way out.
    return 0;
}
