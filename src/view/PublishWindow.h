// The "Publish to broker" window: the window's side of publishing what the
// line brings to an MQTT broker (the session runs the publisher). The operator gives the broker, the instrument's name, a
// credentials file, a CA file and whether the broker may send commands;
// they are remembered between runs, and so is whether publishing was on, so
// a lab PC that published yesterday publishes again after a restart. The
// password is never asked for or stored: it comes from the credentials file
// or the environment, as for velmora-cli publish.
#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>
#include <thread>

#include "publish/Publisher.h"

class Session;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

inline constexpr const char* PUBLISH_MENU_TEXT = "Publish to broker\u2026";

class CPublishWindow : public QWidget {
    Q_OBJECT
public:
    // Starts publishing at once when it was on at the end of the last run.
    explicit CPublishWindow(Session& session, QWidget* parent);
    ~CPublishWindow() override;  // a clean end: status offline, the queue delivered for up to 2 s
    CPublishWindow(const CPublishWindow&) = delete;
    CPublishWindow& operator=(const CPublishWindow&) = delete;

    // The context menu's item (Ctrl+B): shows and raises this window. Checked
    // while publishing.
    QAction* Action() const { return m_pAction; }

    // Starts with the fields as they are and remembers them; false with the
    // reason, which the window also shows. Nothing is remembered then.
    bool Start(QString& error);
    // Stops; the publisher delivers what waits in the background.
    void Stop();
    bool IsPublishing() const;
    // The broker connection's news (the session's, on this thread).
    void ShowNews(const QString& news);

    // What the window says about the publisher, as shown.
    QString StatusText() const;
    QLineEdit* BrokerEdit() const { return m_pBroker; }
    QLineEdit* InstrumentEdit() const { return m_pInstrument; }
    QLineEdit* CredentialsEdit() const { return m_pCredentials; }
    QLineEdit* CaFileEdit() const { return m_pCaFile; }
    QCheckBox* CommandsBox() const { return m_pCommands; }
    QPushButton* StartButton() const { return m_pStart; }

private:
    void StartOrStop();
    void Tick();
    void ShowState();
    void ShowInstrumentHint();
    static void FitHint(QLineEdit* edit);
    void Remember(bool on) const;

    Session& m_session;
    QAction* m_pAction = nullptr;
    QLineEdit* m_pBroker = nullptr;
    QLineEdit* m_pInstrument = nullptr;
    QLineEdit* m_pCredentials = nullptr;
    QLineEdit* m_pCaFile = nullptr;
    QCheckBox* m_pCommands = nullptr;
    QPushButton* m_pStart = nullptr;
    QLabel* m_pStatus = nullptr;
    QLabel* m_pNews = nullptr;
    QTimer m_tick;
};
