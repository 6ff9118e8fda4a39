// The window's side of a recording: the "Record..." item of the dialog's
// context menu (checked while a recording runs; the same item stops it),
// the folder picker, the message when a recording stops by itself, and the
// titles of the windows beside the dialog, which say that a recording runs
// and where.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

class Session;
class QAction;
class QWidget;

inline constexpr const char* RECORD_MENU_TEXT = "Record\u2026";

class CRecordingControl : public QObject {
public:
    CRecordingControl(Session& session, QWidget* window);

    QAction* Action() const { return m_pAction; }
    // The window's title says, while a recording runs, where it goes.
    void Follow(QWidget* view);

    // Starts a recording into directory (the picker's answer); false with the
    // reason, which the operator is also shown.
    bool StartInto(const QString& directory, QString& error);
    void Stop();
    bool IsRecording() const;
    QString Directory() const { return m_strDirectory; }
    // On the window's thread: the recording stopped by itself (the session's
    // news); the operator is told why.
    void Failed(const QString& message);

private:
    void Triggered();
    void ShowState();
    void Tell(const QString& message);

    Session& m_session;
    QWidget* m_pWindow;
    QAction* m_pAction;
    QString m_strDirectory;
    struct View {
        QPointer<QWidget> window;
        QString title;  // its own title
    };
    std::vector<View> m_views;
};
