#include "view/AccessibleNames.h"

#include <QRegularExpression>
#include <QString>

#include <utility>

#include "dialog/ClientTemplate.h"
#include "dialog/ControlIds.h"
#include "present/ReadingFreshness.h"
#include "view/ClientWindow.h"

namespace {

// The boxes whose label stands beside them, or whose button they feed.
constexpr std::pair<int, const char*> kBoxNames[] = {
    {IDC_PORT, "Com Port"},
    {IDC_COMRESP, "Com/Resp"},
    {IDC_MESSAGES, "Messages"},
    {IDC_COMMENTS, "Comments"},
    {IDC_CMD, "Cmd"},
    {IDC_PR1, "pr-1"},
    {IDC_PR2, "pr-2"},
    {IDC_PR3, "pr-3"},
    {IDC_NUMPR, "#pr"},
    {IDC_SETUP_ARG, "Setup parameter"},
    {IDC_GETRDG_ARG, "GetRdg parameter"},
    {IDC_SINGLE_ARG, "Single parameter"},
    {IDC_CNTNS_ARG, "Cntns parameter"},
    {IDC_CONV_ARG1, "#Conv parameter 1"},
    {IDC_CONV_ARG2, "#Conv parameter 2"},
    {IDC_RATE_ARG1, "Rate parameter 1"},
    {IDC_RATE_ARG2, "Rate parameter 2"},
    {IDC_PERIOD_ARG1, "Perid parameter 1"},
    {IDC_PERIOD_ARG2, "Perid parameter 2"},
};

}  // namespace

void NameControls(CClientWindow& window)
{
    for (const auto& [id, name] : kBoxNames)
        if (QWidget* box = window.Control(id))
            box->setAccessibleName(QString::fromLatin1(name));
    for (int channel = 0; channel < 16; ++channel) {
        const QString channelName = QString::fromStdString(ChannelName(channel));
        if (QWidget* box = window.Control(READING_IDS[static_cast<std::size_t>(channel)]))
            box->setAccessibleName(QStringLiteral("Read ") + channelName);
        if (QWidget* box = window.Control(DEVIATION_IDS[static_cast<std::size_t>(channel)]))
            box->setAccessibleName(QStringLiteral("Stdev ") + channelName);
    }
    // A heading of several words: read as one line of single spaces.
    static const QRegularExpression gaps(QStringLiteral("\\s+"));
    for (std::size_t index = 0; index < kClientTemplate.size(); ++index) {
        const ControlTemplate& control = kClientTemplate[index];
        if (control.kind != KIND_LABEL)
            continue;
        const QString words = QString::fromLatin1(control.text).simplified();
        if (words.split(gaps).size() < 4)
            continue;
        window.Controls()[index]->setAccessibleName(QStringLiteral("Column headings: ") + words);
    }
}
