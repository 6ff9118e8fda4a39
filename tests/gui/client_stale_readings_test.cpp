// A channel that stops reporting: its reading and deviation boxes keep their
// texts but turn grey, with the age on hover, and come back as the reports
// do; boxes that never had a report are not greyed.
#include <QLineEdit>
#include <QPalette>

#include "gui_test_support.h"
#include "support/ScopedEnv.h"
#include "support/Simulator.h"
#include "dialog/ControlIds.h"

namespace {

using guitest::Console;
using guitest::WaitUntil;
using velmoratest::ScopedEnv;
using velmoratest::Simulator;

bool LooksStale(QLineEdit* box)
{
    return box->property("stale").toBool()
           && box->palette().color(QPalette::Active, QPalette::Text)
                  == box->window()->palette().color(QPalette::Disabled, QPalette::Text);
}

TEST(StaleReadingsTest, ABoxGreysWhenItsChannelFallsSilentKeepsItsTextAndRecovers)
{
    Simulator sim({"--stream-at-start", "--rate", "20"});
    ASSERT_TRUE(sim.Listening()) << sim.Announcement();
    ScopedEnv ports("VELMORA_PORTS", sim.PortDirectory());
    Console console;

    // Before any report: the start values are not stale news.
    guitest::Spin(std::chrono::milliseconds(400));
    for (const int id : READING_IDS) {
        EXPECT_FALSE(LooksStale(console.Edit(id))) << id;
        EXPECT_TRUE(console.Edit(id)->toolTip().isEmpty()) << id;
    }

    guitest::Click(console.Button(IDC_CONNECT));
    ASSERT_TRUE(WaitUntil([&] { return console.Edit(IDC_READ0)->text() != "32768"; }));
    guitest::Spin(std::chrono::milliseconds(400));
    for (int channel = 0; channel < 16; ++channel) {
        EXPECT_FALSE(LooksStale(console.Edit(READING_IDS[channel]))) << channel;
        EXPECT_FALSE(LooksStale(console.Edit(DEVIATION_IDS[channel]))) << channel;
    }

    // The line falls silent: the texts stay, the boxes grey with their age.
    guitest::Click(console.Button(IDC_DISCONNECT));
    guitest::Spin(std::chrono::milliseconds(400));
    std::vector<QString> texts;
    for (int channel = 0; channel < 16; ++channel) {
        texts.push_back(console.Edit(READING_IDS[channel])->text());
        texts.push_back(console.Edit(DEVIATION_IDS[channel])->text());
    }
    ASSERT_TRUE(WaitUntil([&] { return LooksStale(console.Edit(IDC_READ15)); }, std::chrono::milliseconds(8000)));
    for (int channel = 0; channel < 16; ++channel) {
        SCOPED_TRACE(channel);
        QLineEdit* reading = console.Edit(READING_IDS[channel]);
        QLineEdit* deviation = console.Edit(DEVIATION_IDS[channel]);
        EXPECT_TRUE(LooksStale(reading));
        EXPECT_TRUE(LooksStale(deviation));
        EXPECT_EQ(reading->text(), texts[2 * channel]);
        EXPECT_EQ(deviation->text(), texts[2 * channel + 1]);
        const QString hint = QStringLiteral("A/D-%1: no report for ").arg(QString::number(channel, 16).toUpper());
        EXPECT_TRUE(reading->toolTip().startsWith(hint)) << reading->toolTip().toStdString();
        EXPECT_EQ(deviation->toolTip(), reading->toolTip());
    }

    // Reports again: fresh at the next ticks.
    guitest::Click(console.Button(IDC_CONNECT));
    EXPECT_TRUE(WaitUntil([&] {
        for (const int id : READING_IDS)
            if (LooksStale(console.Edit(id)) || !console.Edit(id)->toolTip().isEmpty())
                return false;
        return true;
    }));
}

}  // namespace
