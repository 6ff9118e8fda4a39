// Icon 128 of the console: one image each at 16, 32 and 48 pixels.
#pragma once

#include <QIcon>

QIcon ClientIcon();
