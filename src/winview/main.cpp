// velmora-client.exe: the operator console window on Windows.
#include "session/Session.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>

#include "winview/ClientDialog.h"

namespace {

struct StartOptions {
    std::string port;  // the text for the port box, when given
    bool connect = false;
};

// --port N fills the port box and --connect presses Connect once the window
// is up, so a lab screen comes up monitoring without a click. Anything else
// is left alone: a window program has nowhere to print an error.
StartOptions ReadStartOptions(int argc, char** argv)
{
    StartOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--connect") == 0)
            options.connect = true;
        else if (std::strcmp(arg, "--port") == 0 && i + 1 < argc)
            options.port = argv[++i];
        else if (std::strncmp(arg, "--port=", 7) == 0)
            options.port = arg + 7;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    const StartOptions options = ReadStartOptions(argc, argv);
    InitCommonControls();

    Session session("velmora-client");
    // Before the window's first push, which shows it in the port box.
    if (!options.port.empty())
        session.SetPortBoxText(options.port);
    CClientDialog dialog(session);
    if (options.connect)
        dialog.ConnectWhenUp();
    dialog.DoModal();
    // The session stops and waits for its workers on every way out.
    return 0;
}
