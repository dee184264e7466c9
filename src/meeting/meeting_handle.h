// The running meeting's stop handle is application state: see ipc/meeting_handle.h.
#pragma once

#include "ipc/meeting_handle.h"
