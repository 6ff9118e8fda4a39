/*
 * Edits the settings for publishing to a broker, starts and stops the session's publisher and
 * shows its state. The constructor reads the remembered settings into m_fields and OnInit puts
 * them into the controls; once the window exists, Current reads the controls instead. Only a start
 * that succeeds writes the settings back, together with the flag that makes the next run publish
 * again, and Stop clears that flag. Whether publishing is on is asked of the session each time,
 * not kept here.
 */
#include "winview/PublishWindow.h"

#include <commctrl.h>
#include <commdlg.h>

#include <chrono>

#include "dialog/ConsoleResources.h"
#include "present/PublishTexts.h"
#include "session/PublishStateText.h"
#include "publish/PublishFormat.h"
#include "publish/PublisherOptions.h"
#include "winview/DialogTemplate.h"
#include "winview/NativeText.h"
#include "winview/UserSettings.h"

namespace {

constexpr std::chrono::seconds kStopPatience(5);

// One byte for each character up to U+00FF; anything above is lost as '?'. U+00E9 becomes 0xE9,
// U+20AC becomes '?'.
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t c : text)
        narrow.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return narrow;
}

template <typename Text>
Text Trimmed(const Text& text)
{
    // Of the string's own character type, so one template serves narrow and wide text. The 0 ends
    // the set, which find_first_not_of reads as a C string; NUL itself is not trimmed.
    constexpr typename Text::value_type blanks[] = {' ', '\t', '\r', '\n', 0};
    const auto first = text.find_first_not_of(blanks);
    if (first == Text::npos)
        return {};
    // For " ab " first is 1 and the last non-blank is at 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void SetHint(HWND edit, const std::wstring& hint)
{
    // With FALSE the hint disappears as soon as the box has the focus, even while it is still
    // empty.
    SendMessageW(edit, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(hint.c_str()));
}

}  // namespace

CPublishWindow::CPublishWindow(Session& session)
    : CToolWindow(session, L"Publish to broker - " + WidenLatin1(CLIENT_CAPTION), 300, 186)
{
    // These must be read before the Start below: no window exists yet, so Current gives it
    // m_fields.
    m_fields.broker = Narrow(ReadUserText(PUBLISH_BROKER_VALUE));
    m_fields.instrument = Narrow(ReadUserText(PUBLISH_INSTRUMENT_VALUE));
    m_fields.credentials = ReadUserText(PUBLISH_CREDENTIALS_VALUE);
    m_fields.allowCommands = ReadUserFlag(PUBLISH_COMMANDS_VALUE);
    // Made before the workers start: what published at the last end
    // publishes again. When it cannot, the operator must learn that it did
    // not come back.
    if (ReadUserFlag(PUBLISH_ON_VALUE) && !Start())
        m_bShowAtStart = true;
}

void CPublishWindow::OnInit()
{
    AddControl(L"Static", L"&Broker:", SS_LEFT, 7, 9, 60, 8, -1);
    m_broker = AddControl(L"Edit", Widen(m_fields.broker), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 70, 7, 223, 12,
                          IDC_PUBLISH_BROKER);
    SetHint(m_broker, L"for example mqtt://broker.lab or mqtt://broker.lab:1883");
    AddControl(L"Static", L"&Instrument:", SS_LEFT, 7, 25, 60, 8, -1);
    m_instrument = AddControl(L"Edit", Widen(m_fields.instrument), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 70, 23,
                              223, 12, IDC_PUBLISH_INSTRUMENT);
    AddControl(L"Static", L"C&redentials file:", SS_LEFT, 7, 41, 60, 8, -1);
    m_credentials = AddControl(L"Edit", m_fields.credentials, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 70, 39,
                               168, 12, IDC_PUBLISH_CREDENTIALS);
    SetHint(m_credentials, Widen(PUBLISH_CREDENTIALS_HINT));
    m_browse = AddControl(L"Button", L"Bro&wse...", WS_TABSTOP | BS_PUSHBUTTON, 243, 38, 50, 14, IDC_PUBLISH_BROWSE);
    // No CA file field: say why before the operator looks for one.
    AddControl(L"Static", L"TLS is not built into the Windows programs: use mqtt:// (mqtts:// and a CA file are refused).",
               SS_LEFT | SS_NOPREFIX, 70, 55, 223, 16, IDC_PUBLISH_TLS);
    // Two lines: the topic it names is part of what the operator agrees to.
    m_commands = AddControl(L"Button", Widen(PUBLISH_COMMANDS_TEXT), WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE, 70,
                            73, 223, 18, IDC_PUBLISH_COMMANDS);
    SendMessageW(m_commands, BM_SETCHECK, m_fields.allowCommands ? BST_CHECKED : BST_UNCHECKED, 0);
    m_start = AddControl(L"Button", Widen(PUBLISH_START_TEXT), WS_TABSTOP | BS_DEFPUSHBUTTON, 7, 98, 80, 14,
                         IDC_PUBLISH_START);
    m_state = AddControl(L"Static", L"", SS_LEFT | SS_NOPREFIX, 7, 118, 286, 34, IDC_PUBLISH_STATE);
    m_note = AddControl(L"Static", L"", SS_LEFT | SS_NOPREFIX, 7, 154, 286, 26, IDC_PUBLISH_NOTE);
    SetFocus(m_broker);
}

void CPublishWindow::Refresh()
{
    const PublishingStatus status = m_session.Publishing();
    SetText(m_start, Widen(status.on ? PUBLISH_STOP_TEXT : PUBLISH_START_TEXT));
    // Start reads the fields once, so a change made while publishing is on would have no effect;
    // they are locked until it stops.
    for (HWND field : {m_broker, m_instrument, m_credentials, m_browse, m_commands})
        EnableWindow(field, !status.on);
    // The default name follows the port box.
    const std::wstring hint = Widen(PublishInstrumentHint(DefaultInstrumentName(m_session.PortBoxNumber())));
    // Refresh runs on the tick, so the hint is sent only when its wording has changed.
    // m_instrumentHint starts empty, which lets the first one through.
    if (hint != m_instrumentHint) {
        m_instrumentHint = hint;
        SetHint(m_instrument, hint);
    }
    SetText(m_state, Widen(PublishStateText(status, m_session.IsLineOpen())));
    SetText(m_note, Widen(m_strNote));
}

void CPublishWindow::OnCommand(int id, int code)
{
    // BN_CLICKED is 0, so an edit box's notices, such as EN_CHANGE, end here, while an IDOK from
    // the Enter key passes.
    if (code != BN_CLICKED)
        return;
    if (id == IDC_PUBLISH_BROWSE) {
        Browse();
    } else if (id == IDC_PUBLISH_START || id == IDOK) {
        // Decided by the session's state and not by the button's caption, which is only as new as
        // the last Refresh.
        if (m_session.Publishing().on)
            Stop();
        else
            Start();
        Refresh();
    }
}

void CPublishWindow::OnNews(const SessionNews& news)
{
    if (news.kind != SessionNews::Kind::PublishNews)
        return;
    // Kept even while the window is hidden, so the next Refresh can show it.
    m_strNote = news.text;
    if (IsShown())
        Refresh();
}

CPublishWindow::Fields CPublishWindow::Current() const
{
    if (m_hWnd == nullptr)
        return m_fields;
    Fields fields;
    fields.broker = Trimmed(TextOf(m_broker));
    fields.instrument = Trimmed(TextOf(m_instrument));
    // Read as wide text, unlike the two above, so that Start can refuse a path it cannot convert
    // instead of altering its characters.
    fields.credentials = Trimmed(ControlText(m_credentials));
    fields.allowCommands = SendMessageW(m_commands, BM_GETCHECK, 0, 0) == BST_CHECKED;
    return fields;
}

// True when publishing is on afterwards, also when it was on already. A failure leaves its reason
// in m_strNote, where Refresh shows it; the constructor uses the result to decide whether the
// window must show itself.
bool CPublishWindow::Start()
{
    if (m_session.Publishing().on)
        return true;
    const Fields fields = Current();
    PublisherRequest request;
    request.broker.url = fields.broker;
    if (!NarrowPath(fields.credentials, request.broker.credentialsPath)) {
        m_strNote = PublishNotStartedText("the credentials file's path has characters this system's code page "
                                          "cannot write");
        return false;
    }
    if (!fields.instrument.empty())
        request.instrument = fields.instrument;
    request.comNumber = m_session.PortBoxNumber();
    request.allowCommands = fields.allowCommands;
    PublisherOptions options;
    std::string problem;
    // Both calls report through problem, and the publisher is started only with options that could
    // be made. Success is judged by problem being empty afterwards.
    if (MakePublisherOptions(request, options, problem))
        m_session.StartPublishing(options, problem);
    if (!problem.empty()) {
        // Nothing is remembered: the fields stay as typed for the next try.
        m_strNote = PublishNotStartedText(problem);
        return false;
    }
    m_strNote.clear();
    m_fields = fields;
    WriteUserText(PUBLISH_BROKER_VALUE, Widen(fields.broker));
    WriteUserText(PUBLISH_INSTRUMENT_VALUE, Widen(fields.instrument));
    WriteUserText(PUBLISH_CREDENTIALS_VALUE, fields.credentials);
    WriteUserFlag(PUBLISH_COMMANDS_VALUE, fields.allowCommands);
    WriteUserFlag(PUBLISH_ON_VALUE, true);
    return true;
}

void CPublishWindow::Stop()
{
    // The last deliveries may take seconds: not on the window's thread.
    m_session.StopPublishing(kStopPatience, true);
    // Nothing else in this class clears the flag, so a program ended while still publishing starts
    // publishing again on its next run.
    WriteUserFlag(PUBLISH_ON_VALUE, false);
    m_strNote = PUBLISH_STOPPED_TEXT;
}

void CPublishWindow::Browse()
{
    wchar_t path[MAX_PATH] = {};
    const std::wstring typed = ControlText(m_credentials);
    // copy writes no terminator. The array starts zeroed and at most MAX_PATH - 1 = 259 characters
    // are copied, so the last one stays 0; a longer text is cut.
    typed.copy(path, MAX_PATH - 1);
    OPENFILENAMEW open{};
    open.lStructSize = sizeof open;
    open.hwndOwner = m_hWnd;
    // A label and its pattern, each ended by NUL; the literal's own closing NUL makes the double
    // NUL that ends the list.
    open.lpstrFilter = L"All files\0*.*\0";
    open.lpstrFile = path;
    open.nMaxFile = MAX_PATH;
    open.lpstrTitle = L"Credentials file (user=..., password=...)";
    open.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // Cancel leaves the box as it was. A chosen path goes only into the box and is remembered by
    // the next successful Start.
    if (GetOpenFileNameW(&open))
        SetWindowTextW(m_credentials, path);
}
