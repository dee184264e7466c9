# The Windows build's libraries and the part of the program it has so far
# (cmake/toolchain-mingw-w64.cmake). Debian has Windows builds of zlib and libgcrypt only;
# the header-only libraries are the machine's own, and GoogleTest is built from its
# source with the cross compiler.

# The libraries of src/ ported so far, in layer order; the rest are the Linux build's.
set(QUORBEL_BUILT_LIBS support records platform framework windows history state auth language summarize
    cleanup sounds audio transcribe hotkey orchestrator diarize notes meeting meeting_recorder detector
    bridge wiki commands web app)

# Windows 10 is the oldest the program runs on: its API (and mingw-w64's headers for it).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)

# std::binary_semaphore on the operating system's semaphore (winpthreads' sem_t). This
# libstdc++ has no futex here, so by default a semaphore waits through its pool of
# waiters, which loses a wake-up when the release comes between the waiter's last look
# and its sleep: the waiter then sleeps for ever. std::stop_callback's destructor waits
# on such a semaphore for a callback that another thread's request_stop is running, so
# every stop-aware wait (condition_variable_any with a stop token, the stop wakes) could
# hang at the stop. The semaphore and the stop token are all in headers, and every part
# of the program and its tests is built here with this, so their layouts agree.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)

# The machine's header-only libraries, each through a folder holding only its own headers:
# /usr/include itself would hand Linux's system headers to the Windows compiler.
set(QUORBEL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${QUORBEL_HOST_HEADERS})
foreach(entry IN ITEMS fmt nlohmann)
  if(NOT EXISTS ${QUORBEL_HOST_HEADERS}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${QUORBEL_HOST_HEADERS}/${entry} SYMBOLIC)
  endif()
endforeach()

# fmt has no Windows build here: its implementation comes with the headers.
add_library(fmt_header_only INTERFACE)
target_include_directories(fmt_header_only SYSTEM INTERFACE ${QUORBEL_HOST_HEADERS})
target_compile_definitions(fmt_header_only INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS fmt_header_only)

add_library(nlohmann_json_headers INTERFACE)
target_include_directories(nlohmann_json_headers SYSTEM INTERFACE ${QUORBEL_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json_headers)

# libgcrypt (the update signature's Ed25519 and BLAKE2b), linked in whole like the C++
# runtime: the static archives, not the import libraries beside them.
find_library(QUORBEL_GCRYPT_LIBRARY NAMES libgcrypt.a REQUIRED)
find_library(QUORBEL_GPG_ERROR_LIBRARY NAMES libgpg-error.a REQUIRED)
add_library(gcrypt_static INTERFACE)
target_link_libraries(gcrypt_static INTERFACE ${QUORBEL_GCRYPT_LIBRARY} ${QUORBEL_GPG_ERROR_LIBRARY} ws2_32)
add_library(Gcrypt::gcrypt ALIAS gcrypt_static)

# GoogleTest from Debian's source, built lean like the tests themselves.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(${t} PRIVATE -O1 -g0)
endforeach()
