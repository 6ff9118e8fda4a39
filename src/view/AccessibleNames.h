// The names a screen reader says for dialog 102's boxes and panes, each
// after what it holds ("Read A/D-3", "Stdev A/D-B", "Cmd", "pr-1", "Com
// Port", "Messages"), and for the column headings, whose words the
// template spaces out over their boxes ("Column headings: A/D-0 A/D-1 …").
// Names only: the controls' texts stay as the template has them.
#pragma once

class CClientWindow;

void NameControls(CClientWindow& window);
