// Recording from the window: "Record…" on the dialog's context menu, a
// recording that runs shown in the title of the trends and line-health
// windows, the same item stopping it, and a folder that cannot be written
// refused with its reason. Dialog 102 keeps its controls.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <cstdio>

#include "support/ConsoleProbe.h"
#include <nlohmann/json.hpp>

#include "gui_test_support.h"
#include "support/TempDir.h"
#include "view/LineHealthWindow.h"
#include "view/RecordingControl.h"
#include "view/TrendsWindow.h"

namespace {

using guitest::Console;
using guitest::WaitUntil;
using velmoratest::ReadFile;

// The timer is armed before the event is sent, so the menu is still read and closed if it holds
// the event call in a loop of its own until it goes away.
TEST(RecordingWindowTest, TheContextMenuOffersRecordAndTheDialogKeepsItsControls)
{
    Console console;
    // Counted before the menu opens, to compare with the count afterwards: offering the item must
    // not add a control to the dialog.
    const std::size_t controls = console.window.Controls().size();
    QStringList offered;
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                offered << action->text();
            menu->close();
        }
    });
    // Near the bottom edge, at half the width. The event is sent straight to the window, so
    // whatever lies under that point does not take it.
    const QPoint background(console.window.width() / 2, console.window.height() - 4);
    QContextMenuEvent event(QContextMenuEvent::Mouse, background, console.window.mapToGlobal(background));
    QApplication::sendEvent(&console.window, &event);
    EXPECT_TRUE(WaitUntil([&] { return !offered.isEmpty(); }));
    EXPECT_TRUE(offered.contains(QString::fromUtf8("Record\u2026"))) << offered.join(", ").toStdString();
    EXPECT_TRUE(console.window.Recording()->Action()->isCheckable());
    EXPECT_EQ(console.window.Controls().size(), controls);
}

TEST(RecordingWindowTest, ARunningRecordingShowsWhereAndTheSameItemStopsIt)
{
    Console console;
    CTrendsWindow* trends = console.window.ShowTrends();
    CLineHealthWindow* health = console.window.ShowLineHealth();
    // The plain titles are kept, since the recording's suffix is checked as an addition to them
    // and has to vanish again without a trace.
    const QString trendsTitle = trends->windowTitle();
    const QString healthTitle = health->windowTitle();
    CRecordingControl& recording = *console.window.Recording();
    QAction* item = recording.Action();

    velmoratest::TempDir dir;
    const QString folder = QString::fromStdString(dir.Entry("run"));
    QString error;
    // An ASSERT, because everything below needs a recording that runs; the reason for a refusal is
    // printed.
    ASSERT_TRUE(recording.StartInto(folder, error)) << error.toStdString();
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(trends->windowTitle(), trendsTitle + " - recording to " + folder);
    EXPECT_EQ(health->windowTitle(), healthTitle + " - recording to " + folder);

    item->trigger();  // the same item: no folder asked for, the recording ends
    EXPECT_FALSE(recording.IsRecording());
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(trends->windowTitle(), trendsTitle);
    EXPECT_EQ(health->windowTitle(), healthTitle);

    const std::string text = ReadFile(ConsoleProbe(console.state).m_recorder.MetadataPath());
    // With exceptions switched off, text that is no valid JSON comes back as a discarded value, so
    // the next line can fail with the text shown.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << text;
    EXPECT_EQ(json["program"], "velmora-client");
    EXPECT_EQ(json["port"], 9);
    EXPECT_EQ(json["state"], "ended");
}

TEST(RecordingWindowTest, AFolderThatCannotBeWrittenIsRefusedWithItsReason)
{
    Console console;
    velmoratest::TempDir dir;
    const std::string plain = dir.Entry("plain");
    // An empty regular file takes the name, so a folder below it cannot be made whatever rights
    // the test runs with. Taking away write permission would not stop a run as root.
    std::FILE* file = std::fopen(plain.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    QString error;
    CRecordingControl& recording = *console.window.Recording();
    EXPECT_FALSE(recording.StartInto(QString::fromStdString(plain + "/sub"), error));
    EXPECT_TRUE(error.contains("cannot create the folder")) << error.toStdString();
    EXPECT_FALSE(recording.IsRecording());
    EXPECT_FALSE(recording.Action()->isChecked());
}

}  // namespace
