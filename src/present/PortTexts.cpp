/*
 * Builds display strings from a device's details and the doctor's findings, keeping no state
 * between calls.
 */
#include "present/PortTexts.h"

namespace {

std::string Trimmed(const std::string& text)
{
    const char* const blanks = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(blanks);
    // Blank or empty text must leave here, since substr throws when its start is npos.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string UsbProductText(const DeviceDetails& details)
{
    std::string product = details.product;
    // Trimming comes last, so an empty product with ids 0403 and 6001 gives "(0403:6001)" without
    // the leading space.
    if (!details.vendorId.empty())
        product += " (" + details.vendorId + ":" + details.productId + ")";
    return Trimmed(product);
}

std::string DoctorText(int number, const std::string& device, const std::vector<DoctorFinding>& findings)
{
    std::string text = "COM" + std::to_string(number);
    if (!device.empty())
        text += " (" + device + ")";
    if (findings.empty())
        text += ": nothing found that keeps it from opening.";
    for (const DoctorFinding& finding : findings)
        text += "\n" + finding.problem + "\n  fix: " + finding.fix;
    return text;
}
