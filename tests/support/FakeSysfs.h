// A USB serial adapter as sysfs shows it, under ROOT/sys: the tty's device
// is the converter's port, whose driver is named by a link and whose USB
// device, two levels up, holds the maker's strings. Point
// VELMORA_SYS_TTY_DIR at ROOT/sys/class/tty to have the port survey read it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace velmoratest {

// attributes: the USB device's files (idVendor, idProduct, manufacturer,
// product, serial) and their contents, written as they are.
inline void AddFakeUsbAdapter(const std::string& root, const std::string& tty, const std::string& driverPath,
                              const std::vector<std::pair<std::string, std::string>>& attributes)
{
    namespace fs = std::filesystem;
    const std::string usb = root + "/sys/devices/usb1/1-2";
    const std::string port = usb + "/1-2:1.0/" + tty;
    fs::create_directories(port);
    fs::create_directories(root + "/sys/" + driverPath);
    fs::create_directories(root + "/sys/class/tty/" + tty);
    fs::create_symlink(root + "/sys/" + driverPath, port + "/driver");
    fs::create_symlink(port, root + "/sys/class/tty/" + tty + "/device");
    for (const auto& [name, text] : attributes)
        std::ofstream(usb + "/" + name, std::ios::binary) << text;
}

}  // namespace velmoratest
