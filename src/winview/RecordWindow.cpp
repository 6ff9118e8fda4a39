/*
 * Starts and stops the session's recording into a folder the user names, and shows how it stands.
 * One button does both: the session's state decides which, and Refresh sets the caption to match.
 * StartOrStop leaves its outcome in m_strNote and refreshes at once, whether it worked or not.
 */
#include "winview/RecordWindow.h"

#include <shlobj.h>

#include "dialog/ConsoleResources.h"
#include "winview/DialogTemplate.h"

CRecordWindow::CRecordWindow(Session& session)
    : CToolWindow(session, L"Record - " + WidenLatin1(CLIENT_CAPTION), 260, 82)
{
}

void CRecordWindow::OnInit()
{
    AddControl(L"Static", L"&Folder:", SS_LEFT, 7, 9, 30, 8, -1);
    m_folder = AddControl(L"Edit", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 38, 7, 160, 12, IDC_RECORD_FOLDER);
    AddControl(L"Button", L"&Browse...", WS_TABSTOP | BS_PUSHBUTTON, 203, 6, 50, 14, IDC_RECORD_BROWSE);
    m_start = AddControl(L"Button", RECORD_START_TEXT, WS_TABSTOP | BS_DEFPUSHBUTTON, 7, 26, 80, 14, IDC_RECORD_START);
    m_state = AddControl(L"Static", L"", SS_LEFT | SS_NOPREFIX, 7, 46, 246, 30, IDC_RECORD_STATE);
    SetFocus(m_folder);
}

void CRecordWindow::Refresh()
{
    const RecordingStatus status = m_session.Recording();
    SetText(m_start, status.recording ? RECORD_STOP_TEXT : RECORD_START_TEXT);
    EnableWindow(m_folder, !status.recording);
    std::string state;
    // The order matters: a running recording hides everything else, and a failure reported by the
    // session hides this window's own note. The note shows only when neither is there.
    if (status.recording)
        state = "Recording to " + status.directory;
    else if (!status.failure.empty())
        state = "Recording stopped: " + status.failure + "\nWhat was written before stays whole.";
    else if (!m_strNote.empty())
        state = m_strNote;
    else
        state = "Not recording.";
    SetText(m_state, Widen(state));
}

void CRecordWindow::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return;
    // Enter can arrive as IDOK with code 0, which equals BN_CLICKED and so passes the check above.
    if (id == IDC_RECORD_BROWSE)
        Browse();
    else if (id == IDC_RECORD_START || id == IDOK)
        StartOrStop();
}

void CRecordWindow::Browse()
{
    BROWSEINFOW browse{};
    browse.hwndOwner = m_hWnd;
    browse.lpszTitle = L"Record into folder";
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (chosen == nullptr)
        return;
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(chosen, path))
        SetWindowTextW(m_folder, path);
    // The shell allocated the item list and the caller owns it, so it is freed whether or not it
    // gave a path.
    CoTaskMemFree(chosen);
}

void CRecordWindow::StartOrStop()
{
    if (m_session.Recording().recording) {
        std::string error;
        m_strNote = m_session.StopRecording(&error) ? "Stopped." : "Recording stopped: " + error;
        Refresh();
        return;
    }
    const std::string folder = TextOf(m_folder);
    if (folder.empty()) {
        m_strNote = "Type the folder to record into, or Browse for it.";
        Refresh();
        return;
    }
    RecordRequest request;
    request.directory = folder;
    std::string reason;
    // A start that succeeds empties the note, so an old message does not reappear once the
    // recording has ended.
    m_strNote = m_session.StartRecording(request, reason) ? std::string() : "Cannot record: " + reason;
    Refresh();
}
