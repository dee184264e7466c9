// A stand-in for the program in the installer's tests: `standin READY QUIT` sets the
// event named READY once it runs and ends when the event named QUIT is set, so that a
// test can hold a copy running from the install folder for as long as it needs.
// Each build of it carries its own version (STANDIN_VERSION), so the copies differ.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  static const char kVersion[] = STANDIN_VERSION;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts(kVersion);
    return 0;
  }
  if (argc != 3) return 2;
  HANDLE ready = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
  HANDLE quit = ::OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
  if (ready == nullptr || quit == nullptr) return 3;
  ::SetEvent(ready);
  // A test that died leaves no copy behind for long.
  return ::WaitForSingleObject(quit, 10 * 60 * 1000) == WAIT_OBJECT_0 ? 0 : 4;
}
