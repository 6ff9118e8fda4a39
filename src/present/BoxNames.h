// The names a screen reader says for dialog 102's boxes and panes, each
// after what it holds ("Read A/D-3", "Stdev A/D-B", "Cmd", "pr-1", "Com
// Port", "Messages"), and for the column headings, whose words the
// template spaces out over their boxes ("Column headings: A/D-0 A/D-1 ...").
// Names only: the controls' texts stay as the template has them. Both
// windows give these names, each through its own accessibility interface.
#pragma once

#include <string>

// The name of the box or pane with this control ID; empty for a control
// that is no box (a button or label says its own text).
std::string BoxAccessibleName(int controlId);

// A label's name when its text is a row of headings of several words (read
// as one line, single-spaced); empty for a label that says its own text.
std::string HeadingAccessibleName(const char* labelText);
