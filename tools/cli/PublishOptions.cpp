/*
 * Holds the publishing options for any command that offers them: one function supplies the table
 * for parsing, the other turns the parsed values into PublisherOptions. A name added to one must
 * be handled in the other.
 */
#include "PublishOptions.h"

std::vector<OptionSpec> PublishOptionSpecs(const char* urlOption)
{
    return {{urlOption, true},    {"--instrument", true}, {"--allow-commands", false},
            {"--queue", true},    {"--cafile", true},     {"--credentials", true}};
}

bool ReadPublishOptions(const ParsedArgs& parsed, const std::string& urlOption, int comNumber,
                        PublisherOptions& options, std::string& error)
{
    // An absent option gives an empty string. The lookup uses find because operator[] cannot be
    // used on a const map.
    const auto given = [&parsed](const std::string& name) {
        const auto found = parsed.values.find(name);
        return found == parsed.values.end() ? std::string() : found->second;
    };
    PublisherRequest request;
    request.broker.url = given(urlOption);
    request.broker.caFile = given("--cafile");
    request.broker.credentialsPath = given("--credentials");
    // Assigned only when given, so otherwise the request keeps its own default.
    if (parsed.values.count("--instrument"))
        request.instrument = given("--instrument");
    request.comNumber = comNumber;
    request.allowCommands = parsed.Has("--allow-commands");
    if (parsed.values.count("--queue")) {
        long long queue = 0;
        // Zero is refused, and the upper bound fits a 32-bit size_t, so the cast below loses
        // nothing.
        if (!ParseInteger(given("--queue"), 1, 100000000, queue)) {
            error = "--queue must be a number of messages 1..100000000, not '" + given("--queue") + "'";
            return false;
        }
        request.queueLimit = static_cast<std::size_t>(queue);
    }
    return MakePublisherOptions(request, options, error);
}
