/*
 * Ties each dialog control to the console member behind it, and each button to a console call.
 * ExchangeBindings builds a fresh list on each call, holding bare pointers into the given console,
 * so the list must not outlive it. Whether an edit box reports changes at once is decided by a
 * lookup in kEditChangeIds, not at its own binding.
 */
#include "console/ClientExchange.h"

#include <algorithm>

#include "dialog/ControlIds.h"

namespace {

constexpr std::array<int, 22> kEditChangeIds = {
    IDC_PORT,
    IDC_CMD, IDC_PR1, IDC_PR2, IDC_PR3, IDC_NUMPR,
    IDC_SETUP_ARG, IDC_GETRDG_ARG, IDC_SINGLE_ARG, IDC_CNTNS_ARG,
    IDC_CONV_ARG1, IDC_CONV_ARG2, IDC_RATE_ARG1, IDC_RATE_ARG2, IDC_PERIOD_ARG2, IDC_PERIOD_ARG1,
    IDC_STDEV0, IDC_STDEV1, IDC_STDEV2, IDC_STDEV3, IDC_STDEV4, IDC_STDEV5};

}  // namespace

// Lambdas without captures convert to plain function pointers. An array size above the number of
// rows would leave entries with a null run.
const std::array<ButtonCommand, 15> kButtonCommands = {{
    {IDC_CONNECT, [](CClientDlg& c) { c.OnConnect(); }},
    {IDC_DISCONNECT, [](CClientDlg& c) { c.OnDisconnect(); }},
    {IDC_RESET, [](CClientDlg& c) { c.OnReset(); }},
    {IDC_EXIT, [](CClientDlg& c) { c.OnExit(); }},
    {IDC_CLEAR, [](CClientDlg& c) { c.OnClear(); }},
    {IDC_SEND_GENERAL, [](CClientDlg& c) { c.OnSendGeneral(); }},
    {IDC_SEND_HELLO, [](CClientDlg& c) { c.OnSendHello(); }},
    {IDC_SEND_TRIGGER, [](CClientDlg& c) { c.OnSendTrigger(); }},
    {IDC_SEND_SETUP, [](CClientDlg& c) { c.OnSendSetup(); }},
    {IDC_SEND_GETRDG, [](CClientDlg& c) { c.OnSendGetRdg(); }},
    {IDC_SEND_SINGLE, [](CClientDlg& c) { c.OnSendSingle(); }},
    {IDC_SEND_CNTNS, [](CClientDlg& c) { c.OnSendCntns(); }},
    {IDC_SEND_CONV, [](CClientDlg& c) { c.OnSendConv(); }},
    {IDC_SEND_RATE, [](CClientDlg& c) { c.OnSendRate(); }},
    {IDC_SEND_PERID, [](CClientDlg& c) { c.OnSendPerid(); }},
}};

std::vector<ExchangeBinding> ExchangeBindings(CClientDlg& c)
{
    std::vector<ExchangeBinding> bindings;
    const auto edit = [&bindings](int id, CString& member) {
        const bool notifies = std::find(kEditChangeIds.begin(), kEditChangeIds.end(), id) != kEditChangeIds.end();
        // A binding has exactly one of its two pointers set, which tells an edit box from a pane.
        bindings.push_back({id, &member, nullptr, notifies});
    };
    const auto pane = [&bindings](int id, CPaneText& member) { bindings.push_back({id, nullptr, &member, false}); };

    edit(IDC_PORT, c.m_strPort);
    pane(IDC_MESSAGES, c.m_strMessages);
    pane(IDC_COMRESP, c.m_strComResp);
    // The IDs do not rise with the channel, so they are looked up: channel 3 pairs control 1024
    // with m_strRead[3].
    for (std::size_t channel = 0; channel < READING_IDS.size(); ++channel)
        edit(READING_IDS[channel], c.m_strRead[channel]);
    pane(IDC_COMMENTS, c.m_strComments);
    edit(IDC_CMD, c.m_strCmd);
    edit(IDC_PR1, c.m_strPr1);
    edit(IDC_PR2, c.m_strPr2);
    edit(IDC_PR3, c.m_strPr3);
    edit(IDC_NUMPR, c.m_strNumPr);
    edit(IDC_SETUP_ARG, c.m_strSetupArg);
    edit(IDC_GETRDG_ARG, c.m_strGetRdgArg);
    edit(IDC_SINGLE_ARG, c.m_strSingleArg);
    edit(IDC_CNTNS_ARG, c.m_strCntnsArg);
    edit(IDC_CONV_ARG1, c.m_strConvArg1);
    edit(IDC_CONV_ARG2, c.m_strConvArg2);
    edit(IDC_RATE_ARG1, c.m_strRateArg1);
    edit(IDC_RATE_ARG2, c.m_strRateArg2);
    edit(IDC_PERIOD_ARG2, c.m_strPeriodArg2);
    edit(IDC_PERIOD_ARG1, c.m_strPeriodArg1);
    // Channels 6 to 15 are bound too, but with notifies false, as their IDs are not in
    // kEditChangeIds.
    for (std::size_t channel = 0; channel < DEVIATION_IDS.size(); ++channel)
        edit(DEVIATION_IDS[channel], c.m_strStdev[channel]);
    return bindings;
}
