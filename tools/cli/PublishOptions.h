// The broker's options as every command that publishes reads them: the
// broker's URL (publish's --broker, service's --publish), --instrument,
// --allow-commands, --queue, --cafile and --credentials, with the same checks
// and the same messages.
#pragma once

#include <string>
#include <vector>

#include "options/OptionParser.h"
#include "publish/PublisherOptions.h"

// The options publishing adds to a command's table: urlOption (with a value)
// and the others above.
std::vector<OptionSpec> PublishOptionSpecs(const char* urlOption);

// The checked publisher options for COM<comNumber> from what was given, the
// URL taken from urlOption (which the caller has made sure of). False with a
// message for the user in error.
bool ReadPublishOptions(const ParsedArgs& parsed, const std::string& urlOption, int comNumber,
                        PublisherOptions& options, std::string& error);
