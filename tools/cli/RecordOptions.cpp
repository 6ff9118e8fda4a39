/*
 * Turns the parsed folder option and --rotate into a RecordRequest, folder first, so a command
 * line wrong in both is told about the folder.
 */
#include "RecordOptions.h"

std::vector<OptionSpec> RecordOptionSpecs(const char* folderOption)
{
    return {{folderOption, true}, {"--rotate", true}};
}

bool ReadRecordOptions(const ParsedArgs& parsed, const std::string& folderOption, RecordRequest& request,
                       std::string& error)
{
    const auto folder = parsed.values.find(folderOption);
    if (folder == parsed.values.end() || folder->second.empty()) {
        error = "which folder? (" + folderOption + " DIR)";
        return false;
    }
    request.directory = folder->second;
    const auto rotate = parsed.values.find("--rotate");
    std::string why;
    // Without --rotate the request keeps the rotation it came with. A reason from ParseRotation,
    // if any, follows the message after a colon.
    if (rotate != parsed.values.end() && !ParseRotation(rotate->second, request.rotation, &why)) {
        error = "--rotate must be hour, day or a size of at least 64k, not '" + rotate->second + "'" +
                (why.empty() ? "" : ": " + why);
        return false;
    }
    return true;
}
