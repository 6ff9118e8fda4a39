// velmora-client: the operator console window.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "session/Session.h"
#include "view/AppIcon.h"
#include "view/ChannelsWindow.h"
#include "view/ClientWindow.h"
#include "dialog/ConsoleResources.h"
#include "session/StartOptions.h"
#include "view/TrendsWindow.h"

namespace {

// The %s takes the shared option lines from StartOptionsHelp; the rest of the text is this
// program's own.
void PrintUsage()
{
    std::printf(
        "Usage: velmora-client [--port N] [--connect] [--trends] [--config FILE]\n"
        "                      [--version] [--help] [Qt options]\n"
        "\n"
        "The operator console of the Velmora instrument: type the COM port number,\n"
        "press Connect, send commands and watch the answers and the channel readings.\n"
        "COM<n> is the entry of that name in $VELMORA_PORTS (default ~/.velmora/ports),\n"
        "otherwise /dev/ttyS<n-1>.\n"
        "\n"
        "%s"
        "  --config FILE  the instrument's channel file: names, units, limits\n"
        "                 (without it, the file last opened in Channels...)\n"
        "  --version  print the version and exit\n"
        "  --help     print this text and exit\n",
        StartOptionsHelp());
}

// A variable set to the empty text counts as not set: DISPLAY= gives false, DISPLAY=:0 gives true.
bool HasEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

int main(int argc, char** argv)
{
    StartOptions options;
    std::string error;
    // Options are read before any Qt object exists, so a usage error, --version and --help need no
    // display. A wrong option exits with 2, a missing display with 1.
    if (!ReadStartOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "velmora-client: %s\nTry 'velmora-client --help'.\n", error.c_str());
        return 2;
    }
    if (options.version) {
        std::printf("velmora-client %s\n", PROGRAM_VERSION);
        return 0;
    }
    if (options.help) {
        PrintUsage();
        return 0;
    }

    // Without a display Qt would abort with a message about platform plugins.
    if (!HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY") && !HasEnv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "velmora-client: no display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "The console window needs a desktop. Without one, use the command line:\n"
                     "  velmora-cli monitor --port 9     watch what the instrument sends\n"
                     "  velmora-cli send --port 9 H      send a command\n");
        return 1;
    }

    // Qt keeps a reference to argc and uses argv for its whole life; both are main's own and
    // outlast it.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(CLIENT_CAPTION));
    QApplication::setApplicationVersion(QString::fromLatin1(PROGRAM_VERSION));
    QApplication::setWindowIcon(ClientIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora-client"));

    // Declared before the window that is built on it, so it is destroyed after the window.
    Session session("velmora-client");
    // Before the window's first push, which shows it in the port box.
    if (options.port)
        session.SetPortBoxText(*options.port);
    // A channel file that does not read is a start option given wrongly.
    if (options.config) {
        std::vector<std::string> warnings;
        // Warnings alone do not stop the start: they go to stderr and the file stays in force.
        if (!session.LoadAlarmConfiguration(*options.config, error, &warnings)) {
            std::fprintf(stderr, "velmora-client: --config %s\n", error.c_str());
            return 2;
        }
        for (const std::string& warning : warnings)
            std::fprintf(stderr, "velmora-client: warning: %s\n", warning.c_str());
    }
    CClientWindow window(session);
    if (options.config)
        window.Channels()->SetFile(QString::fromLocal8Bit(options.config->c_str()));
    else
        window.Channels()->LoadRemembered();
    // Once the window is up and its event loop runs, as if clicked.
    QTimer::singleShot(0, &window, [&] {
        // The lambda holds main's locals by reference. They are still alive when it runs, because
        // exec below does not return before the window closes. Trends opens before the connection
        // is tried.
        if (options.trends)
            window.ShowTrends();
        if (options.connect)
            session.Connect();
    });
    // The result of exec is dropped: once the window has been up, the program exits with 0, even
    // if the connection failed.
    window.exec();
    return 0;
}
