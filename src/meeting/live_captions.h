// The captions of the running meeting are application state: see ipc/live_captions.h.
#pragma once

#include "ipc/live_captions.h"
