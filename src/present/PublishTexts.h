// What a "Publish to broker" window says, the Qt window's and the Win32
// window's alike: the hint for the instrument's name, and the texts of its
// button and its note (its publisher's state: session/PublishStateText.h).
#pragma once

#include <string>

inline constexpr const char* PUBLISH_START_TEXT = "&Start publishing";
inline constexpr const char* PUBLISH_STOP_TEXT = "&Stop publishing";
inline constexpr const char* PUBLISH_COMMANDS_TEXT = "Take commands from the broker (velmora/<instrument>/command)";
inline constexpr const char* PUBLISH_CREDENTIALS_HINT =
    "optional: a file of user= and password= lines (else VELMORA_MQTT_USER and _PASSWORD)";
inline constexpr const char* PUBLISH_STOPPED_TEXT = "Stopped; status offline.";

// The grey hint of the instrument field: the name taken when it is empty.
std::string PublishInstrumentHint(const std::string& defaultName);
// What the window notes when Start refused the fields.
std::string PublishNotStartedText(const std::string& reason);
