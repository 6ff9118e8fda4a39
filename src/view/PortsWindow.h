// The "Ports" window: what `velmora-cli ports` finds (the COM entries of the
// port directory, the legacy ports with a UART, the USB and ACM adapters no
// COM number reaches yet, each with its driver and USB strings), a COM
// number for an adapter with one click (the entry leads to the adapter's
// stable by-id name, so it survives a re-plug), the port box set to a COM
// number, and the doctor's findings for a port: on request, and by itself
// when Connect leaves the port closed. A finding that an assignment mends
// points at the window's Assign button with the number ready beside it, and
// the findings are checked again (on Refresh, after an assignment, and every
// few seconds while shown) until the port is fixed, which they then say.
// Escape or Close closes the window. Nothing is opened to list; only the
// doctor's check of the line settings opens a device.
#pragma once

#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

#include "present/PortsPresenter.h"

class Session;
class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

inline constexpr const char* PORTS_MENU_TEXT = "Ports\u2026";

class CPortsWindow : public QWidget {
    Q_OBJECT
public:
    explicit CPortsWindow(Session& session, QWidget* parent);

    // The context menu's item (Ctrl+P): lists afresh and shows this window.
    QAction* Action() const { return m_pAction; }

    // One row of the table.
    using Row = PortsRow;

    // Surveys the ports again and fills the table.
    void Refresh();
    const std::vector<Row>& Rows() const { return m_listing.rows; }
    QTableWidget* Table() const { return m_pTable; }
    void SelectRow(int row);

    // Makes COM<number> reach the selected row's device (its stable name
    // where it has one), puts the number in the port box and lists afresh.
    // False with the reason, also shown.
    bool AssignSelected(int number, QString& error);
    // The port box takes the selected row's COM number.
    void UseSelected();
    // The doctor's findings for COM<number>, shown in the window, which is
    // raised. Returns them as shown.
    QString Explain(int number);
    QString DoctorText() const;
    QSpinBox* NumberBox() const { return m_pNumber; }
    QPushButton* AssignButton() const { return m_pAssign; }
    QPushButton* CloseButton() const { return m_pClose; }
    // The port whose findings are shown and not yet mended, if any.
    std::optional<int> PortWithFindings() const { return m_findingsFor; }
    // Runs the doctor again on the port with findings; says it is fixed
    // once it opens or nothing is found.
    void RecheckFindings();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ListAfresh();
    void ShowExplanation(int number, const PortExplanation& explanation);
    void SelectionChanged();
    int SelectedRow() const;
    void SetPortBox(int number);

    Session& m_session;
    QAction* m_pAction = nullptr;
    QLabel* m_pDirectory = nullptr;
    QTableWidget* m_pTable = nullptr;
    QSpinBox* m_pNumber = nullptr;
    QPushButton* m_pAssign = nullptr;
    QPushButton* m_pUse = nullptr;
    QPushButton* m_pCheck = nullptr;
    QPushButton* m_pClose = nullptr;
    QPlainTextEdit* m_pDoctor = nullptr;
    std::optional<int> m_findingsFor;
    QTimer m_recheckTimer;
    PortsListing m_listing;  // the rows, and the COM numbers an assignment may take
};
