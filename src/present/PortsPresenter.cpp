/*
 * Turns a port survey into table rows, and the doctor's findings into sentences, as plain values a
 * window can show. ListPorts builds the listing; PortsCells then lays out one of its rows as text,
 * and OfferedNumber picks a COM number from the same listing. The two explaining functions run the
 * diagnosis first, hand its findings to the grabber check, and only then format them. Nothing is
 * kept between calls.
 */
#include "present/PortsPresenter.h"

namespace {

std::string ComName(int number)
{
    return "COM" + std::to_string(number);
}

}  // namespace

PortsListing ListPorts(const PortSurvey& survey)
{
    // Rows go in as entries, then legacy ports, then unreached adapters. OfferedNumber takes an
    // index into this order, so a table sorted otherwise must map its selection back.
    PortsListing listing;
    for (const PortEntry& entry : survey.entries) {
        if (!entry.usable)
            continue;
        PortsRow row;
        row.number = entry.number;
        row.hasNumber = true;
        row.device = entry.resolved.empty() ? entry.linkText : entry.resolved;
        // An entry that resolved to nothing shows its link text as the device, so the two are
        // equal here and the stable name stays empty instead of repeating it.
        if (entry.isLink && entry.linkText != row.device)
            row.stableName = entry.linkText;
        row.details = entry.details;
        row.state = entry.problem.empty() ? "ready" : entry.problem;
        listing.rows.push_back(row);
    }
    for (const LegacyPort& port : survey.legacy) {
        // Hidden wins: such a port is left out even when its UART was detected.
        if (port.hidden || port.uart != UartPresence::Detected)
            continue;
        PortsRow row;
        row.number = port.number;
        row.hasNumber = true;
        row.device = port.device;
        row.details = port.details;
        row.state = "UART detected";
        listing.rows.push_back(row);
    }
    for (const SerialDevice& device : survey.unreached) {
        // hasNumber stays false, which leaves the COM cell blank and makes OfferedNumber fall back
        // to a free number.
        PortsRow row;
        row.device = device.device;
        if (!device.byId.empty())
            row.stableName = device.byId.front();
        row.details = device.details;
        row.state = "no COM number reaches it";
        listing.rows.push_back(row);
    }
    // OfferedNumber reads only the front of this list.
    listing.free = FreePortNumbers(survey, 1);
    if (survey.directory.empty())
        listing.directory = "No port directory: set VELMORA_PORTS to assign COM numbers.";
    else
        listing.directory = "COM<n> is the entry of that name in " + survey.directory
                            + (survey.directoryExists ? "" : " (made at the first assignment)")
                            + ", otherwise /dev/ttyS<n-1>.";
    return listing;
}

std::array<std::string, PORTS_COLUMNS> PortsHeaders()
{
    return {"COM", "device", "stable name", "driver", "maker", "product", "serial number", "state"};
}

std::array<std::string, PORTS_COLUMNS> PortsCells(const PortsRow& row)
{
    // The order must match PortsHeaders and the PortsColumn enum; a new column changes all three.
    return {row.hasNumber ? ComName(row.number) : std::string(),
            row.device,
            row.stableName,
            row.details.driver,
            row.details.manufacturer,
            UsbProductText(row.details),
            row.details.serialNumber,
            row.state};
}

std::optional<int> OfferedNumber(const PortsListing& listing, int selectedRow)
{
    // With 3 rows, -1 and 3 both fail this test and are treated like a row without a number.
    if (selectedRow >= 0 && static_cast<std::size_t>(selectedRow) < listing.rows.size()
        && listing.rows[static_cast<std::size_t>(selectedRow)].hasNumber)
        return listing.rows[static_cast<std::size_t>(selectedRow)].number;
    if (!listing.free.empty())
        return listing.free.front();
    return std::nullopt;
}

std::string AssignedText(int number, const PortAssignment& assignment)
{
    std::string text = ComName(number) + " -> " + assignment.target;
    // When target and device are the same path it is printed once, without brackets.
    if (assignment.device != assignment.target)
        text += "  (" + assignment.device + ")";
    return text;
}

std::string NotAssignedText(int number, const std::string& problem)
{
    return ComName(number) + " not assigned: " + problem;
}

std::string ExplainPort(int number)
{
    std::string device;
    std::vector<DoctorFinding> findings = DiagnosePort(number, CurrentIdentity(), device);
    CheckGrabbers(findings);
    return DoctorText(number, device, findings);
}

std::string AssignInWindowFix(int number, bool unplugged)
{
    const std::string assign = "press Assign: " + ComName(number) + " is in the box beside it";
    if (unplugged)
        return "plug the adapter in; if it is in, select it in the list above and " + assign;
    return "select the adapter in the list above (plug it in if it is not listed) and " + assign;
}

PortExplanation WindowExplanation(int number, const std::string& device, const std::vector<DoctorFinding>& findings)
{
    PortExplanation explanation;
    std::vector<DoctorFinding> shown = findings;
    // Only the copy is reworded; a finding whose assignNumber is 0 keeps its own fix.
    for (DoctorFinding& finding : shown) {
        if (finding.assignNumber == 0)
            continue;
        // An entry that leads to a device no longer there: plugging it back in may be all it takes.
        const bool unplugged = finding.fix.rfind("plug the adapter in", 0) == 0;
        // The test above has to read the old fix before this line replaces it, and it matches only
        // a fix that begins with exactly those words.
        finding.fix = AssignInWindowFix(finding.assignNumber, unplugged);
        // The first nonzero number wins: findings with 0 and then 5 offer 5.
        if (explanation.assignNumber == 0)
            explanation.assignNumber = finding.assignNumber;
    }
    explanation.text = DoctorText(number, device, shown);
    explanation.clean = findings.empty();
    explanation.device = device;
    return explanation;
}

PortExplanation ExplainPortInWindow(int number)
{
    std::string device;
    std::vector<DoctorFinding> findings = DiagnosePort(number, CurrentIdentity(), device);
    CheckGrabbers(findings);
    return WindowExplanation(number, device, findings);
}

std::string PortFixedText(int number, const std::string& device)
{
    std::string text = ComName(number);
    if (!device.empty())
        text += " (" + device + ")";
    return text + ": fixed, nothing found now that keeps it from opening.";
}

std::string PortOpenText(int number)
{
    return ComName(number) + ": fixed, the console has it open.";
}
