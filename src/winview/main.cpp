// velmora-client.exe: the operator console window on Windows.
#include "session/Session.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "serial/PortNumber.h"
#include "winview/ClientDialog.h"

namespace {

struct StartOptions {
    std::string port;  // the text for the port box, when given
    bool connect = false;
};

// --port N fills the port box and --connect presses Connect once the window
// is up, so a lab screen comes up monitoring without a click. N is read as
// every program reads a COM number; each option is given once (as in the
// Qt window); other words are left alone. False with a message for the
// operator in error.
bool ReadStartOptions(int argc, char** argv, StartOptions& options, std::string& error)
{
    bool portGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--connect") == 0) {
            if (options.connect) {
                error = "option --connect given twice";
                return false;
            }
            options.connect = true;
            continue;
        }
        std::string value;
        if (std::strcmp(arg, "--port") == 0) {
            if (i + 1 >= argc) {
                error = "--port needs a value: the COM port number, e.g. --port 9";
                return false;
            }
            value = argv[++i];
        } else if (std::strncmp(arg, "--port=", 7) == 0) {
            value = arg + 7;
        } else {
            continue;
        }
        if (portGiven) {
            error = "option --port given twice";
            return false;
        }
        portGiven = true;
        std::int16_t number = 0;
        if (!ReadPortNumber(value, number)) {
            error = PortNumberError("--port", value);
            return false;
        }
        options.port = std::to_string(number);
    }
    return true;
}

}  // namespace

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
    if (!options.port.empty())
        session.SetPortBoxText(options.port);
    CClientDialog dialog(session);
    if (options.connect)
        dialog.ConnectWhenUp();
    dialog.DoModal();
    // The session stops and waits for its workers on every way out.
    return 0;
}
