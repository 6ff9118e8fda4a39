// The "Ports" window: what `velmora-cli ports` finds (the COM entries of the
// port directory, the legacy ports with a UART, the USB and ACM adapters no
// COM number reaches yet, each with its driver and USB strings), a COM
// number for an adapter with one click (the entry leads to the adapter's
// stable by-id name, so it survives a re-plug), the port box set to a COM
// number, and the doctor's findings for a port: on request, and by itself
// when Connect leaves the port closed. Nothing is opened to list; only the
// doctor's check of the line settings opens a device.
#pragma once

#include <QWidget>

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

private:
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
    QPlainTextEdit* m_pDoctor = nullptr;
    PortsListing m_listing;  // the rows, and the COM numbers an assignment may take
};
