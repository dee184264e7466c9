# The WebView2 SDK of the Windows build: the NuGet package scripts/setup restores into
# build-nuget/ beside the build folders, where a fresh build folder finds it again. Without
# it the web-view host is not built (the desktop then has no pages) and the configure step
# says so in one line, which scripts/test repeats.
set(QUORBEL_WEBVIEW2_VERSION 1.0.4314.35)
set(QUORBEL_WEBVIEW2_DIR
    ${CMAKE_SOURCE_DIR}/build-nuget/packages/microsoft.web.webview2/${QUORBEL_WEBVIEW2_VERSION}
    CACHE PATH "The restored Microsoft.Web.WebView2 package")
set(QUORBEL_WEBVIEW2_NOTE ${CMAKE_BINARY_DIR}/webview2-not-built.txt)

set(_webview2_native ${QUORBEL_WEBVIEW2_DIR}/build/native)
if(EXISTS ${_webview2_native}/include/WebView2.h
   AND EXISTS ${_webview2_native}/x64/WebView2Loader.dll)
  # Cached for the test folders, which the platform folder's scope does not reach.
  set(QUORBEL_WEBVIEW2_FOUND TRUE CACHE INTERNAL "")
  set(QUORBEL_WEBVIEW2_LOADER_DLL ${_webview2_native}/x64/WebView2Loader.dll CACHE INTERNAL "")
  # The headers only: the loader is loaded when the first page opens (webview2_pages.cpp).
  add_library(webview2_sdk INTERFACE)
  target_include_directories(webview2_sdk SYSTEM INTERFACE ${_webview2_native}/include
                             ${CMAKE_SOURCE_DIR}/src/platform/windows/webview2_shim)
  file(REMOVE ${QUORBEL_WEBVIEW2_NOTE})
else()
  set(QUORBEL_WEBVIEW2_FOUND FALSE CACHE INTERNAL "")
  set(_webview2_line "WebView2 SDK ${QUORBEL_WEBVIEW2_VERSION} not restored (scripts/setup): the web-view host is not built")
  message(STATUS "${_webview2_line}")
  file(WRITE ${QUORBEL_WEBVIEW2_NOTE} "${_webview2_line}\n")
endif()

# Puts WebView2Loader.dll beside the executable `target`, which loads it when it starts.
function(quorbel_webview2_loader_beside target)
  if(QUORBEL_WEBVIEW2_FOUND)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUORBEL_WEBVIEW2_LOADER_DLL}
                               $<TARGET_FILE_DIR:${target}>)
  endif()
endfunction()
