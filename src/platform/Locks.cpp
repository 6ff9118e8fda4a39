#include "platform/Locks.h"

constinit CCriticalSection g_csBuffer;
constinit CCriticalSection g_csSender;
constinit CCriticalSection g_csPort;
constinit CCriticalSection g_csDialog;
