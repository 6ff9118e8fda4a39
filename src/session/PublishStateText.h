// The publisher's state as a "Publish to broker" window says it, the Qt
// window's and the Win32 window's alike: made here beside the snapshot it
// reads, as the status bar's parts are (StatusParts); the window's other
// texts are in present/PublishTexts.h.
#pragma once

#include <string>

#include "session/Session.h"

// "Not publishing.", or where to, the broker's state (why it is not
// connected, once an attempt has failed), the line's, and the counts.
std::string PublishStateText(const PublishingStatus& status, bool lineOpen);
