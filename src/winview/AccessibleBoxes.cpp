/*
 * Walks the dialog's children in step with the template and subclasses those that have a name to
 * give. The subclass answers WM_GETOBJECT under that name and passes other messages on. Each name
 * is a heap string that belongs to its subclass and goes with the control.
 */
#include "winview/AccessibleBoxes.h"

#include <commctrl.h>

#include <string>

#include "dialog/ClientTemplate.h"
#include "present/BoxNames.h"
#include "winview/PaneAccessible.h"
#include "winview/PaneControl.h"
#include "winview/DialogTemplate.h"

namespace {

constexpr UINT_PTR NAME_SUBCLASS_ID = 0x4E414D45;  // "NAME"

LRESULT CALLBACK NamedBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* name = reinterpret_cast<std::wstring*>(data);
    switch (message) {
    case WM_GETOBJECT:
        // Compared as LONG because the object ID is a 32-bit value and lParam may be 64 bits wide.
        // A zero answer falls through to the control's own handling.
        if (static_cast<LONG>(lParam) == static_cast<LONG>(OBJID_CLIENT))
            if (const LRESULT object = NamedAccessibleObject(box, *name, wParam))
                return object;
        break;
    case WM_NCDESTROY:
        // The subclass goes first, so no later message can reach the freed name.
        RemoveWindowSubclass(box, NamedBoxProc, NAME_SUBCLASS_ID);
        delete name;
        break;
    default: break;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

bool IsPane(HWND control)
{
    wchar_t name[32] = {};
    GetClassNameW(control, name, 32);
    return std::wstring(name) == PANE_CONTROL_CLASS;
}

}  // namespace

void NameBoxesForScreenReaders(HWND dialog)
{
    // The children stand in the template's order (labels have no ID of their own).
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const ControlTemplate& control : kClientTemplate) {
        if (child == nullptr)
            return;
        const std::string name =
            control.kind == KIND_LABEL ? HeadingAccessibleName(control.text) : BoxAccessibleName(control.id);
        if (!name.empty() && !IsPane(child))
            SetWindowSubclass(child, NamedBoxProc, NAME_SUBCLASS_ID,
                              reinterpret_cast<DWORD_PTR>(new std::wstring(WidenLatin1(name.c_str()))));
        // One step for each template entry, named or not; a skipped step would shift all later
        // names.
        child = GetWindow(child, GW_HWNDNEXT);
    }
}
