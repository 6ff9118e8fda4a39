// "Ports..." (Ctrl+P) on Windows: the COM ports Windows knows, with friendly
// name, driver and a USB adapter's maker, product, VID:PID and serial
// number, listed opening none (serial/WindowsPorts.h); "Use this port" puts
// the selected number in the port box, "Check" runs the doctor on it. The
// list is read again on Refresh and when Windows announces a device.
#pragma once

#include "winview/ToolWindow.h"

#include <vector>

#include "serial/WindowsPorts.h"

inline constexpr int IDC_PORTS_LIST = 240;
inline constexpr int IDC_PORTS_REFRESH = 241;
inline constexpr int IDC_PORTS_USE = 242;
inline constexpr int IDC_PORTS_CHECK = 243;
inline constexpr int IDC_PORTS_DOCTOR = 244;
inline constexpr int IDC_PORTS_NOTE = 245;

class CPortsWindow : public CToolWindow {
public:
    explicit CPortsWindow(Session& session);
    void OnDeviceChange() override;
    // The rows as listed now (the tests read them).
    const std::vector<WindowsPort>& Listed() const { return m_ports; }

protected:
    void OnInit() override;
    // Listed when made, when opened again, on Refresh and on a device
    // announced; not on every tick (SetupAPI is no cheap call).
    void Refresh() override {}
    void OnShown() override { Survey(); }
    void OnCommand(int id, int code) override;

private:
    void Survey();
    // The selected row's COM number; none: the port box's.
    int SelectedNumber() const;
    void Check();

    HWND m_list = nullptr;
    HWND m_doctor = nullptr;
    std::vector<WindowsPort> m_ports;
};
