// Dialog 102's boxes and column headings named for screen readers as the Qt
// window names them (present/BoxNames.h): "Read A/D-3", "Stdev A/D-B",
// "Cmd", "Column headings: A/D-0 A/D-1 ...". Each answers Active
// Accessibility's question for its object (WM_GETOBJECT) with the standard
// object under that name; texts, styles and places stay the template's.
// The panes name themselves (PaneControl).
#pragma once

#include <windows.h>

// For the dialog's controls as the template made them, in its order.
void NameBoxesForScreenReaders(HWND dialog);
