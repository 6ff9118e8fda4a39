// The "Channels" window: the sixteen channels as the lab knows them (name,
// the reading in units, the deviation in units, the limits, the alarm state
// in words and colour, the calibration's due date, a past one flagged in
// the row), and an editor of one channel's entry. What the editor makes is
// read by the configuration's own reader: a bad field shows the error
// naming its key and the configuration in force stays. Save writes the
// channel file whole (a temporary file renamed over it); Open... reads
// another. The file chosen here is remembered between runs; one given with
// --config is used for this run only.
#pragma once

#include <QTimer>
#include <QWidget>

#include <array>
#include <string>

#include "alarms/AlarmConfiguration.h"

class Session;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

inline constexpr const char* CHANNELS_MENU_TEXT = "Channels\u2026";

class CChannelsWindow : public QWidget {
    Q_OBJECT
public:
    explicit CChannelsWindow(Session& session, QWidget* parent);

    // The menus' item (Ctrl+L): shows this window.
    QAction* Action() const { return m_pAction; }

    // The file the configuration in force came from (a start option), for
    // Save; not remembered.
    void SetFile(const QString& path);
    // With no configuration in force, reads the file last chosen here, if
    // any; its error goes to the window's message. False when one was
    // remembered and did not read.
    bool LoadRemembered();
    QString File() const { return m_path; }

    // Reads a channel file and puts it in force; the path is remembered.
    // False with the error (the configuration in force stays), shown.
    bool Open(const QString& path);
    // Writes the configuration in force to path (or the file in use);
    // remember: the operator chose this path. False with the error, shown.
    bool SaveTo(const QString& path, bool remember);
    bool Save();

    // The editor: the channel it edits, its fields and Apply. False with the
    // error, shown; the configuration in force stays.
    void Edit(int channel);
    int EditedChannel() const { return m_nChannel; }
    QLineEdit* Field(const QString& key) const;
    QCheckBox* LatchBox() const { return m_pLatch; }
    bool Apply();
    // Takes the channel's entry out of the configuration.
    bool RemoveEntry();

    // Renews the table from the session (the tick does this while shown).
    void Refresh();
    QTableWidget* Table() const { return m_pTable; }
    QString Cell(int row, int column) const;
    // The last message: an error (naming its key), a warning, or what was done.
    QString Message() const;

signals:
    // A configuration was put in force from this window.
    void ConfigurationReplaced();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildTable();
    QWidget* BuildEditor();
    void ShowFile();
    void Say(const QString& text, bool error);
    void Remember(const QString& path);
    // The configuration in force, or an empty one to start from.
    AlarmConfiguration Base() const;
    void Put(const AlarmConfiguration& configuration, const QString& done);

    Session& m_session;
    QAction* m_pAction = nullptr;
    QLabel* m_pFile = nullptr;
    QTableWidget* m_pTable = nullptr;
    QGroupBox* m_pEditor = nullptr;
    std::array<QLineEdit*, 13> m_fields{};
    QCheckBox* m_pLatch = nullptr;
    QLabel* m_pScaleNote = nullptr;
    QLabel* m_pMessage = nullptr;
    QString m_path;
    bool m_bUnsaved = false;
    int m_nChannel = 0;
    QTimer m_refreshTimer;
};
