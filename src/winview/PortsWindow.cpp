/*
 * Lists the COM ports in a tool window and acts on the selected row. Survey fills m_ports and the
 * list control in the same order, so a row's index in the list is also its index in m_ports;
 * SelectedNumber and OnCommand rely on this and check the range first. Check writes its findings
 * into the read-only box below the list, while "Use this port" only hands a number to the session.
 */
#include "winview/PortsWindow.h"

#include <commctrl.h>

#include "dialog/ConsoleResources.h"
#include "present/WindowsPortsPresenter.h"
#include "winview/DialogTemplate.h"

namespace {

std::vector<std::string> Headers()
{
    const auto headers = WindowsPortsHeaders();
    return {headers.begin(), headers.end()};
}

// Windows' line ends in a multi-line edit control.
std::wstring WithCrLf(const std::string& text)
{
    std::wstring wide;
    for (const char c : text) {
        if (c == '\n')
            wide += L'\r';
        // By way of unsigned char, so that a byte above 0x7F is not sign-extended: 0xE9 becomes
        // U+00E9.
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

}  // namespace

CPortsWindow::CPortsWindow(Session& session)
    : CToolWindow(session, L"Ports - " + WidenLatin1(CLIENT_CAPTION), 420, 250)
{
}

void CPortsWindow::OnInit()
{
    m_list = AddList(L"COM ports", 7, 7, 406, 120, IDC_PORTS_LIST, Headers(), {34, 96, 44, 50, 70, 50, 50});
    AddControl(L"Static", Widen(WINDOWS_PORTS_NOTE_TEXT), SS_LEFT | SS_NOPREFIX, 7, 130, 406, 10, IDC_PORTS_NOTE);
    AddControl(L"Button", L"&Refresh", WS_TABSTOP | BS_PUSHBUTTON, 7, 144, 50, 14, IDC_PORTS_REFRESH);
    AddControl(L"Button", L"&Use this port", WS_TABSTOP | BS_PUSHBUTTON, 62, 144, 60, 14, IDC_PORTS_USE);
    AddControl(L"Button", L"&Check", WS_TABSTOP | BS_PUSHBUTTON, 127, 144, 50, 14, IDC_PORTS_CHECK);
    m_doctor = AddControl(L"Edit", L"Check a port to see what keeps it from opening.",
                          WS_BORDER | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 7, 163,
                          406, 80, IDC_PORTS_DOCTOR);
    // Fills m_list, so it has to come after AddList.
    Survey();
}

void CPortsWindow::OnDeviceChange()
{
    // A device can be announced before the window is made. There is no list to fill then, and
    // OnInit surveys for itself.
    if (m_hWnd != nullptr)
        Survey();
}

void CPortsWindow::Survey()
{
    m_ports = SurveyWindowsPorts();
    if (m_ports.empty()) {
        // The "none" text takes one row while m_ports stays empty. Selecting it picks no port: row
        // 0 is not below size 0, so the range checks fail.
        SetRowCount(m_list, 1);
        SetCell(m_list, 0, WPORTS_NAME, Widen(WINDOWS_PORTS_NONE_TEXT));
        // Blanks what an earlier survey may have left in the row's other cells.
        for (int column = 0; column < WPORTS_COLUMNS; ++column)
            if (column != WPORTS_NAME)
                SetCell(m_list, 0, column, L"");
        return;
    }
    SetRowCount(m_list, static_cast<int>(m_ports.size()));
    for (std::size_t row = 0; row < m_ports.size(); ++row) {
        const auto cells = WindowsPortsCells(m_ports[row]);
        for (int column = 0; column < WPORTS_COLUMNS; ++column)
            SetCell(m_list, static_cast<int>(row), column, Widen(cells[static_cast<std::size_t>(column)]));
    }
}

int CPortsWindow::SelectedNumber() const
{
    // Starting at -1 searches from the first row; the answer is -1 when nothing is selected.
    const auto row = static_cast<int>(SendMessageW(m_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row >= 0 && static_cast<std::size_t>(row) < m_ports.size())
        return m_ports[static_cast<std::size_t>(row)].number;
    return m_session.PortBoxNumber();
}

void CPortsWindow::Check()
{
    const int number = SelectedNumber();
    // Opening it would find it held, by this very console.
    if (m_session.IsLineOpen() && m_session.Connection().port == number) {
        SetText(m_doctor, Widen("COM" + std::to_string(number)
                                + " is open in this console: nothing keeps it from opening. Disconnect first to "
                                  "check it."));
        return;
    }
    SetText(m_doctor, WithCrLf(WindowsDoctorText(number, DiagnoseWindowsPort(number))));
}

void CPortsWindow::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return;
    if (id == IDC_PORTS_REFRESH) {
        Survey();
    } else if (id == IDC_PORTS_CHECK) {
        Check();
    } else if (id == IDC_PORTS_USE) {
        // Unlike SelectedNumber, this does not fall back to the port box: with no port selected
        // the button does nothing.
        const auto row = static_cast<int>(SendMessageW(m_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        if (row >= 0 && static_cast<std::size_t>(row) < m_ports.size())
            m_session.SetPortBox(m_ports[static_cast<std::size_t>(row)].number);
    }
}
