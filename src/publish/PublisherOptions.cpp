/*
 * Turns what a user typed into checked options, stopping at the first rule broken and leaving its
 * message in error. MakePublisherOptions checks the URL and the name, has MakeBrokerEndpoint check
 * the CA file and load the credentials, then puts the result through CheckPublisherOptions. Both
 * Make functions build a local copy and move it out at the end, so a failure leaves the caller's
 * object as it was.
 */
#include "publish/PublisherOptions.h"

namespace {

bool CheckCaFile(const BrokerAddress& broker, const std::string& caFile, std::string& error)
{
#ifdef VELMORA_BROKER_WITHOUT_TLS
    // The Windows programs' libmosquitto is built without TLS (Debian has no
    // OpenSSL for MinGW): said here, before anything connects, rather than
    // as the library's "not supported" at every attempt.
    if (broker.tls || !caFile.empty()) {
        error = std::string(broker.tls ? "mqtts://" : "a CA file") +
                " is not available: TLS is not built into the Windows programs (use mqtt://)";
        return false;
    }
#endif
    if (broker.tls && caFile.empty()) {
        error = "mqtts:// needs a CA file to check the broker against";
        return false;
    }
    return caFile.empty() || CheckReadableRegularFile(caFile, "CA file", error);
}

}  // namespace

bool MakeBrokerEndpoint(const BrokerRequest& request, BrokerEndpoint& endpoint, std::string& error)
{
    BrokerEndpoint made;
    if (request.url.empty()) {
        error = "which broker? (mqtt://HOST[:PORT])";
        return false;
    }
    if (!ParseBrokerUrl(request.url, made.address, error))
        return false;
    made.caFile = request.caFile;
    if (!CheckCaFile(made.address, made.caFile, error))
        return false;
    if (!LoadCredentials(request.credentialsPath, made.credentials, error))
        return false;
    endpoint = std::move(made);
    return true;
}

bool MakePublisherOptions(const PublisherRequest& request, PublisherOptions& options, std::string& error)
{
    BrokerEndpoint endpoint;
    // The URL first, then the name: the order of the fields a user fills in.
    if (request.broker.url.empty()) {
        error = "which broker? (mqtt://HOST[:PORT])";
        return false;
    }
    // Parsed here only so that a bad URL is reported before a bad name; MakeBrokerEndpoint parses
    // it again.
    if (!ParseBrokerUrl(request.broker.url, endpoint.address, error))
        return false;
    const std::string instrument = request.instrument ? *request.instrument : DefaultInstrumentName(request.comNumber);
    if (!ValidInstrumentName(instrument, error))
        return false;
    if (!MakeBrokerEndpoint(request.broker, endpoint, error))
        return false;
    // Starts from the caller's options, so the callbacks, the health pointer and the intervals set
    // there are kept.
    PublisherOptions made = options;
    made.broker = endpoint.address;
    made.credentials = std::move(endpoint.credentials);
    made.caFile = endpoint.caFile;
    made.instrument = instrument;
    made.allowCommands = request.allowCommands;
    made.queueLimit = request.queueLimit;
    // Catches what the steps before have not looked at, the queue limit: a request with 0 ends
    // here.
    if (!CheckPublisherOptions(made, error))
        return false;
    options = std::move(made);
    return true;
}

bool CheckPublisherOptions(const PublisherOptions& options, std::string& error)
{
    if (!ValidInstrumentName(options.instrument, error))
        return false;
    if (options.queueLimit == 0) {
        error = "the queue must hold at least one message";
        return false;
    }
    return CheckCaFile(options.broker, options.caFile, error);
}
