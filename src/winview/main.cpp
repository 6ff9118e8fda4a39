// velmora-client.exe: the operator console window on Windows.
#include "session/Session.h"

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "dialog/ConsoleResources.h"
#include "session/StartOptions.h"
#include "winview/ChannelsWindow.h"
#include "winview/ClientDialog.h"
#include "winview/CommandLineText.h"

namespace {

const char* const kUsage =
    "Usage: velmora-client [--port N] [--connect] [--trends] [--config FILE] [--version] [--help]\n"
    "\n"
    "The operator console of the Velmora instrument: type the COM port number,\n"
    "press Connect, send commands and watch the answers and the channel readings.\n"
    "The COM number is the device (COM12 opens \\\\.\\COM12).\n"
    "\n"
    "  --port N   put N in the port box (default 9)\n"
    "  --connect  press Connect once the window is up\n"
    "  --trends   open the Trends window at start\n"
    "  --config FILE  the instrument's channel file: names, units, limits;\n"
    "             its alarms show in the status line\n"
    "  --version  print the version and exit\n"
    "  --help     print this text and exit\n";

}  // namespace

int main(int argc, char** argv)
{
    StartOptions options;
    std::string error;
    if (!ReadStartOptions(argc, argv, options, error)) {
        ShowCommandLineText("velmora-client: " + error + "\nTry 'velmora-client --help'.\n", true);
        return 2;
    }
    if (options.version) {
        ShowCommandLineText(std::string("velmora-client ") + PROGRAM_VERSION + "\n", false);
        return 0;
    }
    if (options.help) {
        ShowCommandLineText(kUsage, false);
        return 0;
    }
    InitCommonControls();

    Session session("velmora-client");
    // Before the window's first push, which shows it in the port box.
    if (options.port)
        session.SetPortBoxText(*options.port);
    // A channel file that does not read is a start option given wrongly.
    if (options.config) {
        std::vector<std::string> warnings;
        if (!session.LoadAlarmConfiguration(*options.config, error, &warnings)) {
            ShowCommandLineText("velmora-client: --config " + error + "\n", true);
            return 2;
        }
        std::string said;
        for (const std::string& warning : warnings)
            said += "velmora-client: warning: " + warning + "\n";
        if (!said.empty())
            ShowCommandLineText(said, false);
        // The Channels window's Save writes it (the command line's code page).
        const std::string& path = *options.config;
        std::wstring wide(path.size(), L'\0');
        const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                                               static_cast<int>(wide.size()));
        wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        SetStartChannelFile(wide);
    } else {
        // The file last used in the Channels window, as the Qt window takes it.
        LoadRememberedChannelFile(session);
    }
    CClientDialog dialog(session);
    if (options.connect)
        dialog.ConnectWhenUp();
    if (options.trends)
        dialog.ShowTrendsWhenUp();
    dialog.DoModal();
    // The session stops and waits for its workers on every way out.
    return 0;
}
