// Winsock for the implementation files of support/windows/: its one-time start, and
// sockets carried as C runtime descriptors, which is how the headers of support/ hand
// them around (UniqueFd, WaitFor, StopWake::fd()).
//
// The C runtime closes such a descriptor's socket with CloseHandle, which the system's
// own socket providers accept for closesocket; the program loads no other.
#pragma once

#include <io.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/unique_fd.h"
#include "support/windows/win32_error.h"

namespace quorbel::net::winsock {

// WSAStartup, once for the process, on whichever thread comes first; never undone, as
// sockets may live until the process ends.
inline bool started() {
  static const bool ok = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

// "<step>: <the system's description> (os error <n>)" for the last Winsock failure.
inline Error failed(std::string_view step) {
  return error(std::string(step) + ": " +
               win32_error_text(static_cast<DWORD>(::WSAGetLastError())));
}

// The socket a descriptor carries; INVALID_SOCKET for a negative one.
inline SOCKET socket_of(int fd) {
  if (fd < 0) return INVALID_SOCKET;
  const intptr_t handle = ::_get_osfhandle(fd);
  return handle == -1 ? INVALID_SOCKET : static_cast<SOCKET>(handle);
}

// Hands `s` to a descriptor, which then owns it; not inherited by a child process, and
// never waiting in a receive or a send. An invalid descriptor when the C runtime has no
// free one (the socket is closed then).
inline UniqueFd adopt(SOCKET s) {
  if (s == INVALID_SOCKET) return UniqueFd();
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long nonblocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonblocking);
  const int fd = ::_open_osfhandle(static_cast<intptr_t>(s), 0);
  if (fd < 0) ::closesocket(s);
  return UniqueFd(fd);
}

inline sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(port);
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace quorbel::net::winsock
