/*
 * Starts and stops the session's recording from one checkable menu item and shows the outcome on
 * that item and in the titles of the followed windows. A choice of the item goes to Stop when a
 * recording runs, otherwise through the folder picker to StartInto. Whether a recording runs is
 * asked of the session each time and not stored here, so after a start, a stop or a failure
 * ShowState must be called to bring the item and titles into line.
 */
#include "view/RecordingControl.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>

#include "session/Session.h"

CRecordingControl::CRecordingControl(Session& session, QWidget* window)
    : QObject(window), m_session(session), m_pWindow(window)
{
    m_pAction = new QAction(QString::fromUtf8(RECORD_MENU_TEXT), this);
    m_pAction->setCheckable(true);
    // Connected to triggered, which setChecked does not emit, so ShowState can set the check mark
    // without starting or stopping a recording.
    connect(m_pAction, &QAction::triggered, this, [this] { Triggered(); });
}

void CRecordingControl::Follow(QWidget* view)
{
    for (const View& known : m_views)
        if (known.window == view)
            return;
    // The title is taken once, as the base text for ShowState. Taking it again during a recording
    // would pick up the added folder text, so a window already known returns above.
    m_views.push_back({view, view->windowTitle()});
    ShowState();
}

bool CRecordingControl::IsRecording() const
{
    return m_session.Recording().recording;
}

void CRecordingControl::Triggered()
{
    if (IsRecording()) {
        Stop();
        return;
    }
    // Qt toggles a checkable item before it emits triggered, so without this a cancelled picker
    // (an empty directory) would leave the item checked with nothing recording.
    ShowState();  // unchecked until a recording runs
    const QString directory =
        QFileDialog::getExistingDirectory(m_pWindow, QStringLiteral("Record into folder"), m_strDirectory);
    if (directory.isEmpty())
        return;
    QString error;
    if (!StartInto(directory, error))
        Tell(error);
}

bool CRecordingControl::StartInto(const QString& directory, QString& error)
{
    RecordRequest request;
    request.directory = directory.toStdString();
    std::string reason;
    const bool started = m_session.StartRecording(request, reason);
    // Set before ShowState, which puts the folder in the tooltip and titles. A failed start keeps
    // the earlier folder, where the picker opens next time.
    if (started)
        m_strDirectory = QString::fromStdString(m_session.Recording().directory);
    else
        error = QStringLiteral("Cannot record: %1").arg(QString::fromStdString(reason));
    ShowState();
    return started;
}

void CRecordingControl::Stop()
{
    std::string error;
    // An error goes to stderr only, with no message box; the item then shows whatever state the
    // session reports.
    if (!m_session.StopRecording(&error))
        std::fprintf(stderr, "velmora-client: recording stopped: %s\n", error.c_str());
    ShowState();
}

void CRecordingControl::Failed(const QString& message)
{
    std::fprintf(stderr, "velmora-client: %s\n", message.toLocal8Bit().constData());
    ShowState();
    Tell(message + QStringLiteral("\nWhat was written before stays whole."));
}

void CRecordingControl::Tell(const QString& message)
{
    // Not modal: the console goes on while the message waits to be read.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Record"), message, QMessageBox::Ok, m_pWindow);
    // open() returns at once and no pointer is kept, so the box has to delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void CRecordingControl::ShowState()
{
    const bool recording = IsRecording();
    m_pAction->setChecked(recording);
    m_pAction->setToolTip(recording ? QStringLiteral("Recording to %1: choose again to stop").arg(m_strDirectory)
                                    : QStringLiteral("Record the line to a folder"));
    // A destroyed window leaves a null QPointer in the list, which is skipped.
    for (const View& view : m_views)
        if (view.window)
            view.window->setWindowTitle(recording ? QStringLiteral("%1 - recording to %2").arg(view.title, m_strDirectory)
                                                  : view.title);
}
