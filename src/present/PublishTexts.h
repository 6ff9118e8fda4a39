// What a "Publish to broker" window says, the Qt window's and the Win32
// window's alike: its publisher's state as an operator reads it, the hint
// for the instrument's name, and the texts of its button and its note.
#pragma once

#include <string>

#include "session/Session.h"

inline constexpr const char* PUBLISH_START_TEXT = "&Start publishing";
inline constexpr const char* PUBLISH_STOP_TEXT = "&Stop publishing";
inline constexpr const char* PUBLISH_COMMANDS_TEXT = "Take commands from the broker (velmora/<instrument>/command)";
inline constexpr const char* PUBLISH_CREDENTIALS_HINT =
    "optional: a file of user= and password= lines (else VELMORA_MQTT_USER and _PASSWORD)";
inline constexpr const char* PUBLISH_STOPPED_TEXT = "Stopped; status offline.";

// "Not publishing.", or where to, the broker's state (why it is not
// connected, once an attempt has failed), the line's, and the counts.
std::string PublishStateText(const PublishingStatus& status, bool lineOpen);
// The grey hint of the instrument field: the name taken when it is empty.
std::string PublishInstrumentHint(const std::string& defaultName);
// What the window notes when Start refused the fields.
std::string PublishNotStartedText(const std::string& reason);
