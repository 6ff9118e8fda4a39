// Dialog template 102, the console window, as one table: every control in
// template order (which is also the tab order), with its kind, its text and
// its rectangle in dialog units. The window is built from this table alone.
#pragma once

#include <array>

// Kinds of control in the template.
inline constexpr char KIND_BUTTON = 'B';    // push button
inline constexpr char KIND_EDIT = 'E';      // single-line edit box, editable
inline constexpr char KIND_PANE = 'P';      // read-only text pane with both scroll bars
inline constexpr char KIND_COMMENTS = 'C';  // read-only text pane, wrapping, no scroll bars
inline constexpr char KIND_LABEL = 'L';     // static text

// Labels carry no ID.
inline constexpr int ID_NONE = -1;

struct ControlTemplate {
    int id;
    char kind;
    const char* text;
    int x, y, width, height;  // dialog units
};

inline constexpr int CLIENT_WIDTH_DU = 548;
inline constexpr int CLIENT_HEIGHT_DU = 387;
inline constexpr int CLIENT_CONTROL_COUNT = 86;

extern const std::array<ControlTemplate, CLIENT_CONTROL_COUNT> kClientTemplate;
