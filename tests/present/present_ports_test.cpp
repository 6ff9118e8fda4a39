// The ports presenter: the rows a survey gives (a COM entry, one that
// reaches nothing, a legacy UART, an adapter no COM number reaches), their
// cells, the number offered for each, the directory line, and the texts of
// an assignment and of the doctor's findings.
#include <gtest/gtest.h>

#include "present/PortsPresenter.h"

namespace {

// Full USB details for the linked entry below; the driver, maker, product and serial number cells
// of its row come from here.
DeviceDetails Ftdi()
{
    DeviceDetails details;
    details.driver = "ftdi_sio";
    details.vendorId = "0403";
    details.productId = "6001";
    details.manufacturer = "FTDI";
    details.product = "FT232R USB UART";
    details.serialNumber = "A50285BI";
    return details;
}

// Nine things in all: three entries, four legacy ports and two adapters. Several tests count on
// the order and numbers here, so a change moves their row indexes and free numbers too.
PortSurvey Survey()
{
    PortSurvey survey;
    survey.directory = "/home/op/.velmora/ports";
    survey.directoryExists = true;
    PortEntry linked;
    linked.name = "COM2";
    linked.usable = true;
    linked.number = 2;
    linked.isLink = true;
    linked.linkText = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    // The link text is the stable name of the row, and this resolved path is its device.
    linked.resolved = "/dev/ttyUSB0";
    linked.details = Ftdi();
    // With no resolved path the row shows the link text as its device and leaves the stable name
    // empty; the problem text becomes its state.
    PortEntry dangling;
    dangling.name = "COM7";
    dangling.usable = true;
    dangling.number = 7;
    dangling.isLink = true;
    dangling.linkText = "/dev/ttyACM9";
    dangling.problem = "leads to /dev/ttyACM9, which does not exist";
    PortEntry odd;
    odd.name = "COMfoo";  // not a name the console forms: no row
    survey.entries = {linked, dangling, odd};
    // COM number, device, presence, the flag that hides the port, and details. Number n goes with
    // /dev/ttyS<n-1>.
    LegacyPort uart{1, "/dev/ttyS0", UartPresence::Detected, false, {}};
    uart.details.driver = "serial8250";
    // No UART behind it, so it gets no row and its number 3 stays free.
    LegacyPort none{3, "/dev/ttyS2", UartPresence::None, false, {}};
    // Hidden despite a detected UART: it gets no row, yet its number 2 is not free.
    LegacyPort hidden{2, "/dev/ttyS1", UartPresence::Detected, true, {}};
    // Unknown gets no row either, but 4 is not offered, as a UART may be there.
    LegacyPort unknown{4, "/dev/ttyS3", UartPresence::Unknown, false, {}};
    survey.legacy = {uart, hidden, none, unknown};
    SerialDevice adapter;
    adapter.device = "/dev/ttyACM0";
    adapter.byId = {"/dev/serial/by-id/usb-Velmora_Instrument_link_VL-0007-if00"};
    adapter.details.driver = "cdc_acm";
    adapter.details.manufacturer = "Velmora";
    adapter.details.product = "Instrument link";
    // Without a by-id name or details the row still appears, with an empty stable name.
    SerialDevice bare;
    bare.device = "/dev/ttyUSB3";
    survey.unreached = {adapter, bare};
    return survey;
}

TEST(PortsPresenter, RowsForAnEntryALegacyUartAndAnUnreachedAdapter)
{
    const PortsListing listing = ListPorts(Survey());
    // Of the nine, the odd entry and the hidden, absent and unknown legacy ports drop out. The
    // rows come as entries, then legacy ports, then unreached adapters.
    ASSERT_EQ(listing.rows.size(), 5u);
    const struct {
        bool hasNumber;
        // 0 where there is no number; hasNumber is what tells the two apart.
        int number;
        const char* device;
        const char* stable;
        const char* state;
    } expected[] = {
        {true, 2, "/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ready"},
        {true, 7, "/dev/ttyACM9", "", "leads to /dev/ttyACM9, which does not exist"},
        {true, 1, "/dev/ttyS0", "", "UART detected"},
        {false, 0, "/dev/ttyACM0", "/dev/serial/by-id/usb-Velmora_Instrument_link_VL-0007-if00",
         "no COM number reaches it"},
        {false, 0, "/dev/ttyUSB3", "", "no COM number reaches it"},
    };
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        // Names the device in a failure message, since the loop checks all rows with the same
        // lines.
        SCOPED_TRACE(expected[i].device);
        const PortsRow& row = listing.rows[i];
        EXPECT_EQ(row.hasNumber, expected[i].hasNumber);
        EXPECT_EQ(row.number, expected[i].number);
        EXPECT_EQ(row.device, expected[i].device);
        EXPECT_EQ(row.stableName, expected[i].stable);
        EXPECT_EQ(row.state, expected[i].state);
    }

    EXPECT_EQ(PortsCells(listing.rows[0]),
              (std::array<std::string, PORTS_COLUMNS>{"COM2", "/dev/ttyUSB0",
                                                      "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                                                      "ftdi_sio", "FTDI", "FT232R USB UART (0403:6001)", "A50285BI",
                                                      "ready"}));
    // A row without a number has an empty COM cell, not "COM0".
    EXPECT_EQ(PortsCells(listing.rows[3])[PORTS_COM], "");
    // This adapter has no vendor or product id, so no brackets follow the name.
    EXPECT_EQ(PortsCells(listing.rows[3])[PORTS_PRODUCT], "Instrument link");
    EXPECT_EQ(PortsCells(listing.rows[2])[PORTS_DRIVER], "serial8250");
    // The headers are indexed by the same column constants as the cells.
    EXPECT_EQ(PortsHeaders()[PORTS_PRODUCT], "product");
}

TEST(PortsPresenter, UsbProductTextCarriesTheIdsAndNoStrayBlanks)
{
    DeviceDetails details;
    EXPECT_EQ(UsbProductText(details), "");
    details.vendorId = "1a86";
    details.productId = "7523";
    // With ids alone there is no blank in front of the bracket.
    EXPECT_EQ(UsbProductText(details), "(1a86:7523)");
    details.product = "USB Serial";
    EXPECT_EQ(UsbProductText(details), "USB Serial (1a86:7523)");
}

TEST(PortsPresenter, FreeNumbersAndTheNumberOfferedForARow)
{
    // Taken: COM2 and COM7 (entries), 1 (a UART), 2 (hidden), 4 (perhaps a
    // UART); 3 has none behind it.
    const PortsListing listing = ListPorts(Survey());
    // 5 and 6, which nothing in the survey names, are not in the list.
    EXPECT_EQ(listing.free, (std::vector<int>{3}));
    // -1 stands for no selected row.
    EXPECT_EQ(OfferedNumber(listing, -1), 3) << "nothing selected: the first free number";
    // The index is that of the row, not a COM number: row 1 is COM7, and row 3 is /dev/ttyACM0,
    // which has no number of its own.
    EXPECT_EQ(OfferedNumber(listing, 1), 7) << "a numbered row its own";
    EXPECT_EQ(OfferedNumber(listing, 3), 3) << "an adapter the first free number";
    // An index past the last row counts as no selection.
    EXPECT_EQ(OfferedNumber(listing, 99), 3);
    // No free number and no row leave nothing to offer, so the result is empty rather than 0.
    EXPECT_EQ(OfferedNumber(PortsListing{}, -1), std::nullopt);
}

TEST(PortsPresenter, TheDirectoryLine)
{
    // One survey changed step by step: the directory exists, then is still to be made, then has no
    // path at all.
    PortSurvey survey = Survey();
    EXPECT_EQ(ListPorts(survey).directory,
              "COM<n> is the entry of that name in /home/op/.velmora/ports, otherwise /dev/ttyS<n-1>.");
    survey.directoryExists = false;
    EXPECT_EQ(ListPorts(survey).directory, "COM<n> is the entry of that name in /home/op/.velmora/ports (made at "
                                           "the first assignment), otherwise /dev/ttyS<n-1>.");
    survey.directory.clear();
    EXPECT_EQ(ListPorts(survey).directory, "No port directory: set VELMORA_PORTS to assign COM numbers.");
    EXPECT_TRUE(ListPorts(PortSurvey{}).rows.empty());
}

TEST(PortsPresenter, AssignmentAndDoctorTexts)
{
    // The third text is the device reached. It is added in brackets where it differs from the
    // link's target and left out where both are the same, as in the next case.
    EXPECT_EQ(AssignedText(5, {"COM5", "/dev/serial/by-id/usb-x", "/dev/ttyUSB0"}),
              "COM5 -> /dev/serial/by-id/usb-x  (/dev/ttyUSB0)");
    EXPECT_EQ(AssignedText(5, {"COM5", "/dev/ttyS4", "/dev/ttyS4"}), "COM5 -> /dev/ttyS4");
    EXPECT_EQ(NotAssignedText(5, "COM5 is a file, not a link"), "COM5 not assigned: COM5 is a file, not a link");

    // No findings give the one sentence that all is well, with the device in brackets; an empty
    // device drops the brackets.
    EXPECT_EQ(DoctorText(12, "/dev/pts/3", {}), "COM12 (/dev/pts/3): nothing found that keeps it from opening.");
    // Each finding takes a line for itself and an indented one for its fix, with no line break
    // after the last.
    EXPECT_EQ(DoctorText(5, "", {{"COM5 leads nowhere", "velmora-cli ports --assign 5 DEVICE"},
                                 {"ModemManager is running", "sudo systemctl stop ModemManager"}}),
              "COM5\nCOM5 leads nowhere\n  fix: velmora-cli ports --assign 5 DEVICE\n"
              "ModemManager is running\n  fix: sudo systemctl stop ModemManager");
}

TEST(PortsPresenter, TheWindowOffersItsOwnAssignForWhatAnAssignmentMends)
{
    // The last member is the COM number that an assignment would mend. The grabber below leaves it
    // out, and the explanation then reports 0.
    const DoctorFinding dangling{"COM5: the entry leads to /dev/ttyUSB9, which is not there",
                                 "plug the adapter in; if it is in, map COM5 to it again: velmora-cli ports --assign 5 "
                                 "DEVICE (velmora-cli ports lists the devices)",
                                 5};
    const DoctorFinding grabber{"ModemManager is running", "sudo systemctl stop ModemManager"};
    // The window's text replaces the command in a mendable finding by steps in the window itself,
    // and assignNumber gives the number for the box. A finding without such a number keeps its fix
    // word for word.
    const struct {
        const char* what;
        std::vector<DoctorFinding> findings;
        int assignNumber;
        bool clean;
        const char* text;
    } cases[] = {
        {"nothing found", {}, 0, true, "COM5 (/dev/pts/3): nothing found that keeps it from opening."},
        {"a finding an assignment mends",
         {dangling},
         5,
         false,
         "COM5 (/dev/pts/3)\nCOM5: the entry leads to /dev/ttyUSB9, which is not there\n  fix: plug the adapter in; "
         "if it is in, select it in the list above and press Assign: COM5 is in the box beside it"},
        {"no entry",
         {{"COM5: no entry", "map COM5 to the adapter: velmora-cli ports --assign 5 DEVICE", 5}},
         5,
         false,
         "COM5 (/dev/pts/3)\nCOM5: no entry\n  fix: select the adapter in the list above (plug it in if it is not "
         "listed) and press Assign: COM5 is in the box beside it"},
        {"one it does not mend keeps its own fix",
         {grabber},
         0,
         false,
         "COM5 (/dev/pts/3)\nModemManager is running\n  fix: sudo systemctl stop ModemManager"},
    };
    for (const auto& c : cases) {
        const PortExplanation explanation = WindowExplanation(5, "/dev/pts/3", c.findings);
        EXPECT_EQ(explanation.text, c.text) << c.what;
        EXPECT_EQ(explanation.assignNumber, c.assignNumber) << c.what;
        // In these cases clean goes with an empty list of findings, not with assignNumber, which
        // is 0 for the grabber too.
        EXPECT_EQ(explanation.clean, c.clean) << c.what;
        EXPECT_EQ(explanation.device, "/dev/pts/3");
    }
    // The command line keeps its command.
    EXPECT_NE(DoctorText(5, "", {dangling}).find("velmora-cli ports --assign 5"), std::string::npos);
    // Text for after a repair: the device is named as in the doctor's text, but the sentence says
    // "now".
    EXPECT_EQ(PortFixedText(5, "/dev/pts/3"), "COM5 (/dev/pts/3): fixed, nothing found now that keeps it from opening.");
    EXPECT_EQ(PortOpenText(5), "COM5: fixed, the console has it open.");
}

}  // namespace
