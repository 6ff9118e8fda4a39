#include "view/RecordingControl.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>

#include "console/ClientDlg.h"
#include "platform/Locks.h"
#include "protocol/CommandFrames.h"
#include "serial/ComPort.h"

CRecordingControl::CRecordingControl(CClientDlg& console, QWidget* window)
    : QObject(window), m_console(console), m_pWindow(window)
{
    m_pAction = new QAction(QString::fromUtf8(RECORD_MENU_TEXT), this);
    m_pAction->setCheckable(true);
    connect(m_pAction, &QAction::triggered, this, [this] { Triggered(); });
}

void CRecordingControl::Follow(QWidget* view)
{
    for (const View& known : m_views)
        if (known.window == view)
            return;
    m_views.push_back({view, view->windowTitle()});
    ShowState();
}

bool CRecordingControl::IsRecording() const
{
    return m_console.m_recorder.IsRecording();
}

void CRecordingControl::Triggered()
{
    if (IsRecording()) {
        Stop();
        return;
    }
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
    RecordingOptions options;
    options.directory = directory.toStdString();
    {
        // The port the box names now: the recording says which it was.
        CSingleLock dialogLock(&g_csDialog, true);
        options.portNumber = static_cast<std::int16_t>(ParseDecimalText(m_console.m_strPort) & 0xFFFF);
    }
    options.device = ResolvePortDevice(static_cast<std::int16_t>(options.portNumber));
    options.program = "velmora-client";
    options.version = VELMORA_VERSION;
    options.health = &m_console.m_lineHealth;
    // Told on the recorder's thread: the window hears of it on its own.
    QPointer<CRecordingControl> self(this);
    options.onFailed = [self](const std::string& message) {
        std::fprintf(stderr, "velmora-client: %s\n", message.c_str());
        const QString text = QString::fromStdString(message);
        QMetaObject::invokeMethod(
            qApp, [self, text] {
                if (self)
                    self->Failed(text);
            },
            Qt::QueuedConnection);
    };
    std::string reason;
    const bool started = m_console.m_recorder.Start(options, reason);
    if (started)
        m_strDirectory = QString::fromStdString(m_console.m_recorder.Directory());
    else
        error = QStringLiteral("Cannot record: %1").arg(QString::fromStdString(reason));
    ShowState();
    return started;
}

void CRecordingControl::Stop()
{
    std::string error;
    if (!m_console.m_recorder.Stop(&error))
        std::fprintf(stderr, "velmora-client: recording stopped: %s\n", error.c_str());
    ShowState();
}

void CRecordingControl::Failed(const QString& message)
{
    m_console.m_recorder.Stop();  // the reason is on stderr already
    ShowState();
    Tell(message + QStringLiteral("\nWhat was written before stays whole."));
}

void CRecordingControl::Tell(const QString& message)
{
    // Not modal: the console goes on while the message waits to be read.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Record"), message, QMessageBox::Ok, m_pWindow);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void CRecordingControl::ShowState()
{
    const bool recording = IsRecording();
    m_pAction->setChecked(recording);
    m_pAction->setToolTip(recording ? QStringLiteral("Recording to %1: choose again to stop").arg(m_strDirectory)
                                    : QStringLiteral("Record the line to a folder"));
    for (const View& view : m_views)
        if (view.window)
            view.window->setWindowTitle(recording ? QStringLiteral("%1 - recording to %2").arg(view.title, m_strDirectory)
                                                  : view.title);
}
