// What velmora-client.exe says about its command line (--help, --version,
// a wrong option). It is a window program: Windows gives it no console, but
// it inherits the standard handles when they are redirected, and it may
// borrow the console of the command prompt that started it; started from
// a shortcut, a message box shows the text instead.
#pragma once

#include <string>

// The text on standard output (or standard error when isError), ending in
// "\r\n" per line as a console wants; or in a message box.
void ShowCommandLineText(const std::string& text, bool isError);
