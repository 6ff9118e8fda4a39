/*
 * Works out what a screen reader says for a control, either from its control ID or from a label's
 * text. The ID is looked up in a fixed table first and then in the per-channel ID arrays; a
 * label's words are squeezed into one line. An empty result means there is no name to give.
 */
#include "present/BoxNames.h"

#include <sstream>
#include <utility>

#include "dialog/ControlIds.h"
#include "present/ReadingFreshness.h"

namespace {

// The boxes whose label stands beside them, or whose button they feed.
constexpr std::pair<int, const char*> kBoxNames[] = {
    {IDC_PORT, "Com Port"},
    {IDC_COMRESP, "Com/Resp"},
    {IDC_MESSAGES, "Messages"},
    {IDC_COMMENTS, "Comments"},
    {IDC_CMD, "Cmd"},
    {IDC_PR1, "pr-1"},
    {IDC_PR2, "pr-2"},
    {IDC_PR3, "pr-3"},
    {IDC_NUMPR, "#pr"},
    {IDC_SETUP_ARG, "Setup parameter"},
    {IDC_GETRDG_ARG, "GetRdg parameter"},
    {IDC_SINGLE_ARG, "Single parameter"},
    {IDC_CNTNS_ARG, "Cntns parameter"},
    {IDC_CONV_ARG1, "#Conv parameter 1"},
    {IDC_CONV_ARG2, "#Conv parameter 2"},
    {IDC_RATE_ARG1, "Rate parameter 1"},
    {IDC_RATE_ARG2, "Rate parameter 2"},
    {IDC_PERIOD_ARG1, "Perid parameter 1"},
    {IDC_PERIOD_ARG2, "Perid parameter 2"},
};

// Headings of fewer words are a label beside one box, which says its text.
constexpr int kHeadingWords = 4;

}  // namespace

std::string BoxAccessibleName(int controlId)
{
    for (const auto& [id, name] : kBoxNames)
        if (id == controlId)
            return name;
    for (int channel = 0; channel < 16; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        // Both ID arrays are indexed by channel, so the position of the match is the channel
        // number.
        if (READING_IDS[index] == controlId)
            return "Read " + ChannelName(channel);
        if (DEVIATION_IDS[index] == controlId)
            return "Stdev " + ChannelName(channel);
    }
    return {};
}

// Reading by words drops runs of blanks and line breaks: "A  B   C D" has four words and gives
// "Column headings: A B C D", while three words give an empty string. A null text counts as no
// words.
std::string HeadingAccessibleName(const char* labelText)
{
    std::istringstream words(labelText != nullptr ? labelText : "");
    std::string line;
    int count = 0;
    for (std::string word; words >> word; ++count)
        line += (line.empty() ? "" : " ") + word;
    return count >= kHeadingWords ? "Column headings: " + line : std::string();
}
