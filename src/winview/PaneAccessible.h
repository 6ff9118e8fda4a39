// What a screen reader learns of a pane through Active Accessibility: the
// standard object Windows makes for any window (its place, parent, focus
// and keyboard), with the pane's own name ("Messages", as the label above
// it says), role (read-only text) and value (the lines in view, as the
// pane's window text is). The pane answers WM_GETOBJECT with it; a box
// named for screen readers (NameBoxesForScreenReaders) answers with the
// standard object under its own name.
#pragma once

#include <windows.h>

#include <string>

// IAccessible's interface ID. Not IID_IAccessible: MinGW's liboleacc.a
// exports that name as an import thunk, and a program linked with it
// before libuuid gets the thunk's bytes for the GUID.
extern const IID PANE_IID_ACCESSIBLE;

// The object for WM_GETOBJECT's OBJID_CLIENT of `pane`, as LresultFromObject
// hands it over; 0 when it cannot be made (the caller then leaves the
// message to DefWindowProc).
LRESULT PaneAccessibleObject(HWND pane, const std::wstring& name, WPARAM wParam);

// The same for a box of the dialog (an edit control or a label): the
// standard object with the name given, the rest (role, value, state) the
// standard object's. Dialog 102's boxes sit in rows under one heading
// label, so the standard name (the label before the box) would name one box
// of a row and leave the others nameless.
LRESULT NamedAccessibleObject(HWND box, const std::wstring& name, WPARAM wParam);
