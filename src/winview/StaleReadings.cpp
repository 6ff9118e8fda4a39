/*
 * Greys the reading and deviation boxes of channels whose reading is stale, and gives the boxes
 * tooltips. Attach comes first: it finds the boxes and registers them with one tooltip window.
 * Show then takes the ages and keeps each channel's hint and stale state, so that only changes
 * send messages or repaint. Colour reads that state when the dialog is asked for a box's colours.
 */
#include "winview/StaleReadings.h"

#include <commctrl.h>

#include "dialog/ControlIds.h"
#include "present/ReadingFreshness.h"
#include "winview/NativeText.h"

namespace {

TTTOOLINFOW ToolOf(HWND dialog, HWND box)
{
    TTTOOLINFOW tool{};
    // The V2 size leaves out the structure's last member; older common controls refuse the full
    // size, and the tool would not be added.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // The box's handle serves as the tool's ID, and the tooltip watches the box's mouse messages
    // itself. Later messages find the tool by the same hwnd and uId, so they all build it here.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = dialog;
    tool.uId = reinterpret_cast<UINT_PTR>(box);
    return tool;
}

}  // namespace

CStaleReadings::~CStaleReadings()
{
    // The dialog owns the tooltip, and Windows destroys owned windows with their owner, so the
    // handle may already be dead.
    if (m_tooltip != nullptr && IsWindow(m_tooltip))
        DestroyWindow(m_tooltip);
}

void CStaleReadings::Attach(HWND dialog)
{
    m_dialog = dialog;
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    m_tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    for (std::size_t channel = 0; channel < 16; ++channel) {
        m_read[channel] = GetDlgItem(dialog, READING_IDS[channel]);
        m_stdev[channel] = GetDlgItem(dialog, DEVIATION_IDS[channel]);
        if (m_tooltip == nullptr)
            continue;
        for (HWND box : {m_read[channel], m_stdev[channel]}) {
            if (box == nullptr)
                continue;
            TTTOOLINFOW tool = ToolOf(dialog, box);
            // A tooltip with empty text does not pop up, so a box shows none until Show gives it a
            // hint.
            wchar_t none[] = L"";
            tool.lpszText = none;
            SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
}

void CStaleReadings::Show(const std::array<std::optional<double>, 16>& ages)
{
    for (std::size_t channel = 0; channel < 16; ++channel) {
        const ReadingLook look = LookOfReading(static_cast<int>(channel), ages[channel]);
        const std::wstring hint = WidenUtf8(look.hint);
        if (hint != m_hint[channel] && m_tooltip != nullptr) {
            m_hint[channel] = hint;
            for (HWND box : {m_read[channel], m_stdev[channel]}) {
                TTTOOLINFOW tool = ToolOf(m_dialog, box);
                std::wstring text = hint;
                tool.lpszText = text.data();
                SendMessageW(m_tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
            }
        }
        if (look.stale == m_stale[channel])
            continue;
        m_stale[channel] = look.stale;
        // Drawn again in the colour the box now asks for; its text untouched.
        for (HWND box : {m_read[channel], m_stdev[channel]})
            if (box != nullptr)
                InvalidateRect(box, nullptr, TRUE);
    }
}

int CStaleReadings::ChannelOf(HWND control) const
{
    // A box the dialog lacks is stored as null, and a null control would otherwise match it.
    if (control == nullptr)
        return -1;
    for (std::size_t channel = 0; channel < 16; ++channel)
        if (control == m_read[channel] || control == m_stdev[channel])
            return static_cast<int>(channel);
    return -1;
}

INT_PTR CStaleReadings::Colour(UINT message, HDC dc, HWND control) const
{
    const int channel = ChannelOf(control);
    // 0 means no brush from here: the control is not one of the boxes, or its channel is not
    // stale.
    if (channel < 0 || !m_stale[static_cast<std::size_t>(channel)])
        return 0;
    // An edit box that takes typing draws on the window colour; a read-only
    // or disabled one (WM_CTLCOLORSTATIC) on the dialog's face.
    const int background = message == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE;
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    // The same colour as the brush below, or the text would stand on a patch unlike the rest of
    // the box.
    SetBkColor(dc, GetSysColor(background));
    // A system colour brush belongs to Windows and must not be deleted.
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(background));
}

std::wstring CStaleReadings::HintOf(HWND box) const
{
    if (m_tooltip == nullptr)
        return {};
    wchar_t text[256] = {};
    TTTOOLINFOW tool = ToolOf(m_dialog, box);
    tool.lpszText = text;
    // 256 is the room in text, its closing NUL included.
    SendMessageW(m_tooltip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
    return text;
}
