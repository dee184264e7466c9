// The one type WebView2.h takes from the Windows SDK's EventToken.h, which mingw-w64's
// headers lack: the token an event handler is registered under.
#pragma once

#include <stdint.h>

typedef struct EventRegistrationToken {
  int64_t value;
} EventRegistrationToken;
