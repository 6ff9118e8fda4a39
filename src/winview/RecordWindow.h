// "Record..." on Windows: the folder to record the line into (typed, or
// chosen with Browse), Start and Stop, and the recording's state: where it
// records, or why it stopped. The Qt window asks for the folder and
// records at once; here the folder stays in view while the recording runs.
#pragma once

#include "winview/ToolWindow.h"

inline constexpr int IDC_RECORD_FOLDER = 220;
inline constexpr int IDC_RECORD_BROWSE = 221;
inline constexpr int IDC_RECORD_START = 222;
inline constexpr int IDC_RECORD_STATE = 223;

inline constexpr const wchar_t* RECORD_START_TEXT = L"&Start recording";
inline constexpr const wchar_t* RECORD_STOP_TEXT = L"&Stop recording";

class CRecordWindow : public CToolWindow {
public:
    explicit CRecordWindow(Session& session);

protected:
    void OnInit() override;
    void Refresh() override;
    void OnCommand(int id, int code) override;

private:
    void Browse();
    void StartOrStop();

    HWND m_folder = nullptr;
    HWND m_start = nullptr;
    HWND m_state = nullptr;
    // What the last Start or Stop said, until the state changes again.
    std::string m_strNote;
};
