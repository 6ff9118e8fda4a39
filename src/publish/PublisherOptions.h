// What a publisher (or the fleet's subscriber) is told, and the one place
// where what a user typed (the command line's options, the window's fields)
// becomes checked options: the broker URL, the instrument name, the
// credentials, the CA file and the rules between them.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "health/LineHealth.h"
#include "publish/BrokerConnection.h"
#include "publish/PublishFormat.h"

struct PublisherOptions {
    BrokerAddress broker;
    std::string instrument;                  // checked by ValidInstrumentName
    std::optional<Credentials> credentials;  // never logged
    std::string caFile;                      // TLS with this CA file when not empty
    std::size_t queueLimit = kDefaultQueueLimit;
    // Subscribe to velmora/<instrument>/command. Each command accepted goes
    // to onCommand on the publisher's thread; a refused one is answered on
    // responses and goes nowhere.
    bool allowCommands = false;
    std::function<void(const BrokerCommand&)> onCommand;
    // The sixteen readings and deviations as the console shows them, asked
    // for on the publisher's thread once a readingsInterval; false: none yet.
    std::function<bool(std::array<std::string, 16>& read, std::array<std::string, 16>& stdev)> readings;
    const LineHealth* health = nullptr;  // health every healthInterval and on a new verdict
    std::chrono::milliseconds readingsInterval{1000};
    std::chrono::milliseconds healthInterval{10000};
    // Connection news for the user, on the publisher's thread.
    std::function<void(const std::string&)> onLog;
};

// The broker as the user gave it.
struct BrokerRequest {
    std::string url;              // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    std::string credentialsPath;  // empty: VELMORA_MQTT_USER and VELMORA_MQTT_PASSWORD, or none
    std::string caFile;           // needed for mqtts://
};
// The checked endpoint, or false with a message (which never quotes a secret).
bool MakeBrokerEndpoint(const BrokerRequest& request, BrokerEndpoint& endpoint, std::string& error);

// A publisher as the user asked for it.
struct PublisherRequest {
    BrokerRequest broker;
    std::optional<std::string> instrument;  // none: DefaultInstrumentName(comNumber)
    int comNumber = 0;
    bool allowCommands = false;
    std::size_t queueLimit = kDefaultQueueLimit;
};
// Fills the broker, instrument, credentials, CA file, queue and commands of
// options (the callbacks are the caller's), checked; false with a message.
bool MakePublisherOptions(const PublisherRequest& request, PublisherOptions& options, std::string& error);

// The rules options must keep (Publisher::Start checks them again): a valid
// instrument name, a queue of at least one message, a readable CA file, and
// one for mqtts://.
bool CheckPublisherOptions(const PublisherOptions& options, std::string& error);
