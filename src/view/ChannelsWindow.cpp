/*
 * Shows the channels in a table and edits one channel's entry at a time, with the session holding
 * the configuration both work on. The table is refilled from the session by a timer that runs
 * while the window is shown, and the editor's fields are filled when a channel is chosen. An edit
 * goes from the fields through Apply and Put into the session, and reaches a file by a separate
 * save. The window itself keeps the path in use, the unsaved mark and the index of the edited
 * channel. After opening a file or putting an edit in force it emits ConfigurationReplaced.
 */
#include "view/ChannelsWindow.h"
#include "view/WindowAction.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>

#include <optional>
#include <vector>

#include "dialog/ConsoleResources.h"
#include "present/ChannelsPresenter.h"
#include "present/ReadingFreshness.h"
#include "session/Session.h"

namespace {

// These three strings locate the remembered path in the settings store; if one changes, a path
// stored earlier is no longer found.
const QString kSettingsOrganization = QStringLiteral("Velmora");
const QString kSettingsApplication = QStringLiteral("VelmoraClient");
const QString kFileKey = QStringLiteral("channelFile");

// The editor's fields, by the key each stands for in the file.
constexpr std::array<const char*, 13> kFieldKeys = {"name", "unit", "gain", "offset", "HH", "H", "L",
                                                     "LL", "deadband", "delay", "calibrated", "due", "stale_after"};
// Runs parallel to kFieldKeys, so the two must keep the same order. An ampersand marks the Alt key
// that moves to the field through the label's buddy; the four limits have none.
constexpr std::array<const char*, 13> kFieldLabels = {
    "&Name", "&Unit", "&Gain", "O&ffset", "HH", "H", "L", "LL", "&Deadband", "De&lay (readings)",
    "&Calibrated (YYYY-MM-DD)", "Du&e (YYYY-MM-DD)", "&Stale after (s, whole file)"};
// Positions in kFieldKeys, kFieldLabels and m_fields. A field added or moved has to change in all
// of them, and in the text lists of Edit and Apply.
enum Field { NAME, UNIT, GAIN, OFFSET, HH, H, L, LL, DEADBAND, DELAY, CALIBRATED, DUE, STALE_AFTER };

// Reads the string as UTF-8, so names and units beyond ASCII survive; Utf8 below is the way back.
QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

const QColor kErrorColour(0xA0, 0x00, 0x40);

}  // namespace

// The table and the editor are built before the first Edit and Refresh, which write into their
// widgets without checking that they exist.
CChannelsWindow::CChannelsWindow(Session& session, QWidget* parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setWindowTitle(QStringLiteral("Channels - %1").arg(QString::fromLatin1(CLIENT_CAPTION)));

    m_pFile = new QLabel(this);
    m_pFile->setObjectName(QStringLiteral("channelFile"));
    // Lets the operator select and copy the path.
    m_pFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* open = new QPushButton(QStringLiteral("&Open\u2026"), this);
    auto* save = new QPushButton(QStringLiteral("Sa&ve"), this);
    auto* saveAs = new QPushButton(QStringLiteral("Save &as\u2026"), this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_pFile, 1);
    fileRow->addWidget(open);
    fileRow->addWidget(save);
    fileRow->addWidget(saveAs);

    BuildTable();
    m_pMessage = new QLabel(this);
    m_pMessage->setObjectName(QStringLiteral("channelsMessage"));
    m_pMessage->setWordWrap(true);
    m_pMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pMessage->setAccessibleName(QStringLiteral("Message"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(m_pTable, 1);
    layout->addWidget(BuildEditor());
    layout->addWidget(m_pMessage);
    resize(980, 850);

    connect(open, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open a channel file"), m_path,
                                                          QStringLiteral("Channel files (*.json);;All files (*)"));
        // A cancelled dialog gives an empty path, and then nothing changes.
        if (!path.isEmpty())
            Open(path);
    });
    connect(save, &QPushButton::clicked, this, &CChannelsWindow::Save);
    connect(saveAs, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the channel file"), m_path,
                                                          QStringLiteral("Channel files (*.json)"));
        if (!path.isEmpty())
            SaveTo(path, true);
    });
    // Connected after the table is built. The comparison with m_nChannel stops a loop: Edit sets
    // m_nChannel first and then moves the table's current cell, which fires this signal again with
    // the same row.
    connect(m_pTable, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0 && row != m_nChannel)
            Edit(row);
    });

    m_pAction = MakeWindowAction(this, CHANNELS_MENU_TEXT, QKeySequence(Qt::CTRL | Qt::Key_L));

    // The interval is set here, but the timer starts in showEvent, so a window that has not been
    // shown does not tick.
    m_refreshTimer.setInterval(static_cast<int>(REFRESH_INTERVAL_MS));
    connect(&m_refreshTimer, &QTimer::timeout, this, &CChannelsWindow::Refresh);
    // Nothing is selected in the table yet, so Edit(0) also makes the first row current.
    ShowFile();
    Edit(0);
    Refresh();
}

void CChannelsWindow::BuildTable()
{
    const std::vector<std::string> headers = ChannelHeaders();
    m_pTable = new QTableWidget(ALARM_CHANNELS, static_cast<int>(headers.size()), this);
    m_pTable->setObjectName(QStringLiteral("channelsTable"));
    m_pTable->setAccessibleName(QStringLiteral("Channels"));
    m_pTable->setAccessibleDescription(
        QStringLiteral("The sixteen channels: reading in units, deviation, limits, alarm state and calibration"));
    QStringList labels;
    for (const std::string& header : headers)
        labels << Text(header);
    m_pTable->setHorizontalHeaderLabels(labels);
    m_pTable->verticalHeader()->hide();
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    // Each cell gets its item now, because item() gives null for a cell without one and Refresh
    // writes to the items unchecked. The flags leave out editing: changes go through the editor
    // below.
    for (int row = 0; row < ALARM_CHANNELS; ++row)
        for (int column = 0; column < m_pTable->columnCount(); ++column) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_pTable->setItem(row, column, item);
        }
}

// Lays the fields out by index and puts the latch box, the scale note and the buttons in the rows
// below them.
QWidget* CChannelsWindow::BuildEditor()
{
    m_pEditor = new QGroupBox(this);
    auto* grid = new QGridLayout(m_pEditor);
    // Three columns of label and field, in the file's order.
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        auto* field = new QLineEdit(m_pEditor);
        field->setObjectName(QStringLiteral("field_%1").arg(QString::fromLatin1(kFieldKeys[i])));
        auto* label = new QLabel(QString::fromUtf8(kFieldLabels[i]), m_pEditor);
        label->setBuddy(field);
        // A screen reader should not meet the shortcut marks: "O&ffset" is named "Offset".
        field->setAccessibleName(label->text().remove(u'&'));
        const int place = static_cast<int>(i);
        // Three pairs to a row, each two columns wide. Field 7 (LL) gives row 7 / 3 = 2 and column
        // (7 % 3) * 2 = 2, with its line edit in column 3.
        grid->addWidget(label, place / 3, (place % 3) * 2);
        grid->addWidget(field, place / 3, (place % 3) * 2 + 1);
        connect(field, &QLineEdit::returnPressed, this, &CChannelsWindow::Apply);
        m_fields[i] = field;
    }
    m_fields[NAME]->setMaxLength(80);
    m_fields[UNIT]->setMaxLength(80);
    m_pLatch = new QCheckBox(QStringLiteral("La&tch: a cleared alarm waits for its acknowledgement"), m_pEditor);
    // With 13 fields the last one, index 12, sits in row 4. 13 / 3 + 1 = 5 is then the first free
    // row for the latch, 6 takes the note and 7 the buttons.
    const int next = static_cast<int>(m_fields.size());
    grid->addWidget(m_pLatch, next / 3 + 1, 0, 1, 4);
    m_pScaleNote = new QLabel(m_pEditor);
    m_pScaleNote->setWordWrap(true);
    grid->addWidget(m_pScaleNote, next / 3 + 2, 0, 1, 6);

    auto* apply = new QPushButton(QStringLiteral("A&pply"), m_pEditor);
    apply->setToolTip(QStringLiteral("Check the entry and put it in force (Enter in a field)"));
    auto* remove = new QPushButton(QStringLiteral("&Remove entry"), m_pEditor);
    remove->setToolTip(QStringLiteral("Take the channel out of the file: no name, scale or limits"));
    auto* revert = new QPushButton(QStringLiteral("Undo ed&its"), m_pEditor);
    revert->setToolTip(QStringLiteral("The fields as the configuration in force has them"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(revert);
    buttons->addWidget(remove);
    buttons->addWidget(apply);
    grid->addLayout(buttons, next / 3 + 3, 0, 1, 6);
    connect(apply, &QPushButton::clicked, this, &CChannelsWindow::Apply);
    connect(remove, &QPushButton::clicked, this, &CChannelsWindow::RemoveEntry);
    // Filling the fields again from the configuration in force is what undoes the typing.
    connect(revert, &QPushButton::clicked, this, [this] { Edit(m_nChannel); });
    return m_pEditor;
}

// The key must match the file's spelling and case, "HH" or "stale_after" for example; an unknown
// one gives null, which the caller has to check.
QLineEdit* CChannelsWindow::Field(const QString& key) const
{
    for (std::size_t i = 0; i < kFieldKeys.size(); ++i)
        if (key == QLatin1String(kFieldKeys[i]))
            return m_fields[i];
    return nullptr;
}

// Returns a copy, so callers can change it freely; nothing takes effect until it is handed to the
// session through Put.
AlarmConfiguration CChannelsWindow::Base() const
{
    const std::optional<AlarmConfiguration> inForce = m_session.AlarmConfig();
    return inForce ? *inForce : AlarmConfiguration{};
}

// Fills the editor from the configuration in force, replacing whatever was typed and not applied.
// A channel outside 0 to ALARM_CHANNELS - 1 is ignored and the editor stays as it was.
void CChannelsWindow::Edit(int channel)
{
    if (channel < 0 || channel >= ALARM_CHANNELS)
        return;
    m_nChannel = channel;
    // Held in a local so that the entry taken from it below stays valid to the end of the method.
    const AlarmConfiguration base = Base();
    const ChannelConfiguration& entry = base.Channel(channel);
    const ChannelFields fields = FieldsOf(entry);
    // In the order of the Field enum. The null in the last place stands for stale_after, which
    // belongs to the whole file and not to a channel, so its text comes from the base
    // configuration.
    const std::array<const std::string*, 13> texts = {
        &fields.name,      &fields.unit,      &fields.gain,      &fields.offset,   &fields.limits[0],
        &fields.limits[1], &fields.limits[2], &fields.limits[3], &fields.deadband, &fields.delay,
        &fields.calibrated, &fields.due,      nullptr};
    for (std::size_t i = 0; i < texts.size(); ++i)
        m_fields[i]->setText(texts[i] != nullptr ? Text(*texts[i]) : Text(StaleAfterField(base)));
    m_pLatch->setChecked(fields.latch);
    // Gain and offset can describe a linear scale only. For a polynomial or a table of points both
    // fields are disabled and the note says why.
    const bool linear = EditableScale(entry.scale);
    m_fields[GAIN]->setEnabled(linear);
    m_fields[OFFSET]->setEnabled(linear);
    m_pScaleNote->setText(linear ? QString()
                                 : QStringLiteral("The scale is a %1 in the file: it stays as it is (edit the file to change it).")
                                       .arg(entry.scale.kind == ChannelScale::Kind::Polynomial ? QStringLiteral("polynomial")
                                                                                               : QStringLiteral("table of points")));
    m_pScaleNote->setVisible(!linear);
    m_pEditor->setTitle(QStringLiteral("Edit %1").arg(Text(ChannelName(channel))));
    m_pEditor->setAccessibleName(m_pEditor->title());
    // Keeps the table's row in step when the call did not come from a click there. m_nChannel is
    // already set, so the signal this raises does not call Edit again.
    if (m_pTable->currentRow() != channel)
        m_pTable->setCurrentCell(channel, 0);
}

// Gathers the fields into texts and lets ApplyChannelFields check them against a copy of the
// configuration in force. A refused entry leaves the typed text in the fields, so it can be
// corrected.
bool CChannelsWindow::Apply()
{
    ChannelFields fields;
    // Twelve texts in the order of the Field enum, so index i matches m_fields[i]. The thirteenth,
    // stale_after, has no place in ChannelFields and is passed on its own below.
    std::string* texts[] = {&fields.name,      &fields.unit,      &fields.gain,      &fields.offset,
                            &fields.limits[0], &fields.limits[1], &fields.limits[2], &fields.limits[3],
                            &fields.deadband,  &fields.delay,     &fields.calibrated, &fields.due};
    for (std::size_t i = 0; i < std::size(texts); ++i)
        *texts[i] = Utf8(m_fields[i]->text());
    fields.latch = m_pLatch->isChecked();
    AlarmConfiguration edited;
    std::string error;
    if (!ApplyChannelFields(Base(), m_nChannel, fields, Utf8(m_fields[STALE_AFTER]->text()), edited, error)) {
        Say(QStringLiteral("Not applied: %1. The configuration in force stays.").arg(Text(error)), true);
        return false;
    }
    Put(edited, QStringLiteral("%1 applied").arg(Text(ChannelName(m_nChannel))));
    return true;
}

// Puts a default entry in the channel's slot; the other channels and the file-wide settings are
// carried over from the copy.
bool CChannelsWindow::RemoveEntry()
{
    AlarmConfiguration edited = Base();
    edited.channels[static_cast<std::size_t>(m_nChannel)] = ChannelConfiguration{};
    Put(edited, QStringLiteral("%1's entry removed").arg(Text(ChannelName(m_nChannel))));
    // Put does not touch the editor, so the fields are filled again from what is now in force.
    Edit(m_nChannel);
    return true;
}

// The common way for an edit into the session. If the session refuses the configuration, the
// unsaved mark, the file line and the table stay untouched and no signal goes out.
void CChannelsWindow::Put(const AlarmConfiguration& configuration, const QString& done)
{
    std::string error;
    if (!m_session.SetAlarmConfiguration(configuration, error)) {
        Say(QStringLiteral("Not applied: %1. The configuration in force stays.").arg(Text(error)), true);
        return;
    }
    // Set before ShowFile, which reads it to add the "changed, not saved" mark.
    m_bUnsaved = true;
    ShowFile();
    Say(done + (m_path.isEmpty() ? QStringLiteral("; not saved: Save as\u2026 names a file")
                                 : QStringLiteral("; not saved yet")),
        false);
    Refresh();
    // Emitted last, when the session holds the new configuration and this window already shows it.
    emit ConfigurationReplaced();
}

// Reads and writes no file: it records the path and clears the unsaved mark. Call it when the
// configuration in force matches what that file holds.
void CChannelsWindow::SetFile(const QString& path)
{
    m_path = path;
    m_bUnsaved = false;
    ShowFile();
}

bool CChannelsWindow::LoadRemembered()
{
    // A configuration already in force takes precedence over the remembered file. This and an
    // empty setting both count as success, since nothing failed to read.
    if (m_session.AlarmConfig())
        return true;
    const QString path = QSettings(kSettingsOrganization, kSettingsApplication).value(kFileKey).toString();
    if (path.isEmpty())
        return true;
    std::string error;
    std::vector<std::string> warnings;
    if (!m_session.LoadAlarmConfiguration(Utf8(path), error, &warnings)) {
        // Not taken as the file in use: a Save would write over what the
        // operator means to mend.
        Say(QStringLiteral("The channel file last used did not read: %1").arg(Text(error)), true);
        return false;
    }
    SetFile(path);
    Edit(m_nChannel);
    QStringList lines;
    for (const std::string& warning : warnings)
        lines << Text(warning);
    // With no warnings the text is empty, which clears any earlier message.
    Say(lines.join(u'\n'), false);
    return true;
}

// The session loads first; the path, the setting and the editor change after it succeeds, so a
// file that does not read leaves the earlier path in use and remembered.
bool CChannelsWindow::Open(const QString& path)
{
    std::string error;
    std::vector<std::string> warnings;
    if (!m_session.LoadAlarmConfiguration(Utf8(path), error, &warnings)) {
        Say(QStringLiteral("Not opened: %1. The configuration in force stays.").arg(Text(error)), true);
        return false;
    }
    SetFile(path);
    Remember(path);
    Edit(m_nChannel);
    QStringList lines{QStringLiteral("Opened %1").arg(path)};
    for (const std::string& warning : warnings)
        lines << QStringLiteral("Warning: %1").arg(Text(warning));
    Say(lines.join(u'\n'), false);
    Refresh();
    emit ConfigurationReplaced();
    return true;
}

bool CChannelsWindow::Save()
{
    // With no file in use this acts as Save as. Cancelling the dialog returns false without a
    // message.
    if (m_path.isEmpty()) {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the channel file"), QString(),
                                                          QStringLiteral("Channel files (*.json)"));
        return !path.isEmpty() && SaveTo(path, true);
    }
    // Not remembered here: the path either was stored when it was chosen or came from a start
    // option, which must not replace the stored one.
    return SaveTo(m_path, false);
}

// Writes the configuration in force, not the editor's fields, so text typed but not applied is
// left out.
bool CChannelsWindow::SaveTo(const QString& path, bool remember)
{
    const std::optional<AlarmConfiguration> inForce = m_session.AlarmConfig();
    if (!inForce) {
        Say(QStringLiteral("Nothing to save: no channel configuration is in force."), true);
        return false;
    }
    std::string error;
    if (!SaveAlarmConfiguration(Utf8(path), *inForce, error)) {
        Say(QStringLiteral("Not saved: %1").arg(Text(error)), true);
        return false;
    }
    // Done after the write succeeds; a failed save keeps the old path and the unsaved mark.
    SetFile(path);
    if (remember)
        Remember(path);
    Say(QStringLiteral("Saved to %1").arg(path), false);
    return true;
}

void CChannelsWindow::Remember(const QString& path)
{
    QSettings(kSettingsOrganization, kSettingsApplication).setValue(kFileKey, path);
}

// Changes made with no file in use read "Channel file: none (changed, not saved)".
void CChannelsWindow::ShowFile()
{
    QString text = m_path.isEmpty() ? QStringLiteral("Channel file: none") : QStringLiteral("Channel file: %1").arg(m_path);
    if (m_bUnsaved)
        text += QStringLiteral(" (changed, not saved)");
    m_pFile->setText(text);
}

void CChannelsWindow::Say(const QString& text, bool error)
{
    m_pMessage->setText(text);
    QPalette palette = m_pMessage->palette();
    // An ordinary message takes the window's own text colour, which also undoes the red left by an
    // earlier error.
    palette.setColor(QPalette::WindowText, error ? kErrorColour : QWidget::palette().color(QPalette::WindowText));
    m_pMessage->setPalette(palette);
    // Tells a screen reader what the colour tells the eye.
    m_pMessage->setAccessibleDescription(error ? QStringLiteral("error") : QString());
}

QString CChannelsWindow::Message() const
{
    return m_pMessage->text();
}

// Rebuilds each row from the session's configuration, readings and alarms. The editor's fields are
// not touched, so a tick does not disturb typing.
void CChannelsWindow::Refresh()
{
    const AlarmConfiguration configuration = Base();
    std::array<std::string, 16> read{};
    std::array<std::string, 16> stdev{};
    // Without readings both arrays are blanked, so nothing partly filled gets shown.
    if (!m_session.ReadingTexts(read, stdev)) {
        read = {};
        stdev = {};
    }
    const AlarmSnapshot alarms = m_session.Alarms();
    // Taken once, so that all rows of a pass are judged against the same date.
    const std::string today = LocalDateToday();
    const std::vector<std::string> headers = ChannelHeaders();
    for (int channel = 0; channel < ALARM_CHANNELS; ++channel) {
        const std::size_t index = static_cast<std::size_t>(channel);
        const ChannelRow row =
            PresentChannel(channel, configuration.Channel(channel), read[index], stdev[index], alarms.alarms, today);
        // In column order: state is column 6 and due is column 7, the numbers used for painting
        // below. ChannelHeaders has to give at least these eight columns, or item() returns null.
        const std::array<const std::string*, 8> cells = {&row.channel,   &row.name,   &row.value, &row.unit,
                                                         &row.deviation, &row.limits, &row.state, &row.due};
        for (std::size_t column = 0; column < cells.size(); ++column) {
            QTableWidgetItem* item = m_pTable->item(channel, static_cast<int>(column));
            const QString text = Text(*cells[column]);
            // Unchanged text is not set again, which spares the view needless updates on each
            // tick.
            if (item->text() != text)
                item->setText(text);
            // A screen reader hears every cell, an empty one as "none", and
            // the whole row as the cell's description.
            item->setData(Qt::AccessibleTextRole, text.isEmpty() ? QStringLiteral("none") : text);
            item->setData(Qt::AccessibleDescriptionRole, Text(row.spoken));
        }
        const auto paint = [&](int column, std::optional<Rgb> colour) {
            QTableWidgetItem* item = m_pTable->item(channel, column);
            if (colour) {
                item->setBackground(QColor(colour->red, colour->green, colour->blue));
                const Rgb text = TextColourOn(*colour);
                item->setForeground(QColor(text.red, text.green, text.blue));
            } else {
                // An empty value removes the item's own colours, so the cell falls back to the
                // table's palette once an alarm has gone.
                item->setData(Qt::BackgroundRole, QVariant());
                item->setData(Qt::ForegroundRole, QVariant());
            }
        };
        paint(6, ToneColour(row.tone));
        // A past due date borrows the colour of an acknowledged alarm; otherwise the colour is
        // cleared.
        paint(7, row.overdue ? ToneColour(AlarmTone::Acknowledged) : std::nullopt);
        m_pTable->item(channel, 7)->setToolTip(row.overdue ? QStringLiteral("The calibration was due on %1")
                                                                 .arg(Text(configuration.Channel(channel).due))
                                                           : QString());
    }
}

// A row or column outside the table has no item and gives an empty string.
QString CChannelsWindow::Cell(int row, int column) const
{
    const QTableWidgetItem* item = m_pTable->item(row, column);
    return item != nullptr ? item->text() : QString();
}

// Refreshes at once, since the first tick comes a full interval later and the table may be old
// after a time hidden.
void CChannelsWindow::showEvent(QShowEvent* event)
{
    Refresh();
    m_refreshTimer.start();
    QWidget::showEvent(event);
}

void CChannelsWindow::hideEvent(QHideEvent* event)
{
    m_refreshTimer.stop();
    QWidget::hideEvent(event);
}
