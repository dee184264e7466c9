#include "platform/windows/webview2_pages.h"

// These build on windows.h.
// clang-format off
#include <objbase.h>
#include <shlwapi.h>
#include <wrl/client.h>
#include <WebView2.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/windows/webview2_bridge.h"
#include "platform/windows/wide_text.h"
#include "support/log.h"

namespace quorbel::platform::windows_desktop {

namespace {

using Microsoft::WRL::ComPtr;

constexpr const char* kTarget = "merlisk::desktop";
// A page whose engine process keeps ending is not loaded again for ever.
constexpr std::size_t kEndsBeforeGivingUp = 3;
constexpr auto kEndsWindow = std::chrono::minutes(1);
constexpr const wchar_t* kViewStopped =
    L"This view of Quorbel stopped working.\n\nClose this window and open it again from the "
    L"Quorbel icon in the tray.";

// A COM object answering one WebView2 callback interface with a function: Invoke's
// parameters are read from the interface's own declaration.
template <class Method>
struct InvokeOf;
template <class Interface, class... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  using Function = std::function<HRESULT(Args...)>;

  template <const IID& kIid>
  class Handler final : public Interface {
   public:
    explicit Handler(Function f) : f_(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      if (!out) return E_POINTER;
      if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, kIid)) {
        *out = nullptr;
        return E_NOINTERFACE;
      }
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ::InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = ::InterlockedDecrement(&refs_);
      if (left == 0) delete this;
      return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return f_(args...); }

   private:
    LONG refs_ = 1;
    Function f_;
  };
};

template <class Interface, const IID& kIid>
ComPtr<Interface> handler(typename InvokeOf<decltype(&Interface::Invoke)>::Function f) {
  ComPtr<Interface> made;
  made.Attach(
      new typename InvokeOf<decltype(&Interface::Invoke)>::template Handler<kIid>(std::move(f)));
  return made;
}

std::string hresult_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// A string the engine hands over, freed with the COM allocator.
std::string take(LPWSTR text) {
  if (!text) return {};
  std::string out = from_wide(text);
  ::CoTaskMemFree(text);
  return out;
}

const char* ended_reason(ICoreWebView2ProcessFailedEventArgs* args) {
  ComPtr<ICoreWebView2ProcessFailedEventArgs2> detailed;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2,
                                  reinterpret_cast<void**>(detailed.GetAddressOf()))) ||
      FAILED(detailed->get_Reason(&reason)))
    return "unknown";
  switch (reason) {
    case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED: return "crashed";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY: return "exceeded the memory limit";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED: return "terminated by the program";
    default: return "unknown";
  }
}

const wchar_t* reason_of(int status) {
  switch (status) {
    case 200: return L"OK";
    case 404: return L"Not Found";
    default: return L"";
  }
}

// One window's view; the engine's callbacks reach it through weak pointers, so a callback
// that comes after the window went finds nothing.
class Page : public std::enable_shared_from_this<Page> {
 public:
  // Asks for the page to be attached again, to an environment in place of `gone`.
  using Reopen =
      std::function<void(const std::shared_ptr<Page>& page, ICoreWebView2Environment* gone)>;

  Page(HWND parent, PageViewHooks hooks, std::string url, bool transparent, Reopen reopen)
      : parent_(parent),
        hooks_(std::move(hooks)),
        url_(std::move(url)),
        transparent_(transparent),
        reopen_(std::move(reopen)) {}

  // Makes the view; a view made before (its engine gone) is replaced once the new one is
  // there.
  void attach(ComPtr<ICoreWebView2Environment> environment) {
    environment_ = std::move(environment);
    std::weak_ptr<Page> weak = weak_from_this();
    const HRESULT hr = environment_->CreateCoreWebView2Controller(
        parent_, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                         IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                     [weak](HRESULT result, ICoreWebView2Controller* controller) {
                       if (auto page = weak.lock()) {
                         page->controller_made(result, controller);
                       } else if (controller) {
                         controller->Close();
                       }
                       return S_OK;
                     })
                     .Get());
    if (FAILED(hr)) log_failure("cannot make the web view", hr);
  }

  void close() {
    if (controller_) controller_->Close();
    controller_.Reset();
    view_.Reset();
    if (stopped_) ::DestroyWindow(std::exchange(stopped_, nullptr));
  }

  void fit() {
    RECT bounds{};
    ::GetClientRect(parent_, &bounds);
    if (stopped_) {
      ::MoveWindow(stopped_, kStoppedMargin, kStoppedMargin, bounds.right - 2 * kStoppedMargin,
                   bounds.bottom - 2 * kStoppedMargin, TRUE);
    }
    if (controller_) controller_->put_Bounds(bounds);
  }

  void deliver(std::uint64_t callback, std::string_view message_json) {
    // Nothing is sent to a page before its listeners are in place: the host holds it.
    if (!view_) return;
    const HRESULT hr =
        view_->PostWebMessageAsJson(to_wide(callback_message(callback, message_json)).c_str());
    if (FAILED(hr)) log_failure("a message did not reach the page", hr);
  }

 private:
  void log_failure(const char* what, HRESULT hr) const {
    log::error(kTarget, what, {{"window", hooks_.label}, {"hresult", hresult_text(hr)}});
  }

  WebViewHost* host() const { return hooks_.host ? hooks_.host() : nullptr; }

  void controller_made(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) return log_failure("cannot make the web view", result);
    controller_ = controller;
    if (FAILED(controller_->get_CoreWebView2(&view_)) || !view_) {
      close();
      return log_failure("the web view has no page", E_FAIL);
    }
    configure();
    if (transparent_) {
      ComPtr<ICoreWebView2Controller2> with_color;
      if (SUCCEEDED(controller_->QueryInterface(
              IID_ICoreWebView2Controller2, reinterpret_cast<void**>(with_color.GetAddressOf()))))
        with_color->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
    fit();
    controller_->put_IsVisible(TRUE);
    view_->Navigate(to_wide(url_).c_str());
  }

  void configure() {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(&settings)) && settings) {
      settings->put_AreDevToolsEnabled(FALSE);
      settings->put_AreDefaultContextMenusEnabled(FALSE);
      settings->put_AreHostObjectsAllowed(FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_IsZoomControlEnabled(FALSE);
      // No reload, back or find: a page loads once, with the host told.
      ComPtr<ICoreWebView2Settings3> keys;
      if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                             reinterpret_cast<void**>(keys.GetAddressOf()))))
        keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
    view_->AddScriptToExecuteOnDocumentCreated(kBridgeScript, nullptr);
    const std::wstring filter = to_wide(std::string(kPageOrigin) + "/*");
    view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

    EventRegistrationToken token{};
    view_->add_WebResourceRequested(
        on<ICoreWebView2WebResourceRequestedEventHandler,
           IID_ICoreWebView2WebResourceRequestedEventHandler>(&Page::serve)
            .Get(),
        &token);
    view_->add_WebMessageReceived(
        on<ICoreWebView2WebMessageReceivedEventHandler,
           IID_ICoreWebView2WebMessageReceivedEventHandler>(&Page::message)
            .Get(),
        &token);
    const auto navigation = on<ICoreWebView2NavigationStartingEventHandler,
                               IID_ICoreWebView2NavigationStartingEventHandler>(&Page::navigating);
    view_->add_NavigationStarting(navigation.Get(), &token);
    view_->add_FrameNavigationStarting(navigation.Get(), &token);
    view_->add_NewWindowRequested(
        on<ICoreWebView2NewWindowRequestedEventHandler,
           IID_ICoreWebView2NewWindowRequestedEventHandler>(&Page::new_window)
            .Get(),
        &token);
    view_->add_NavigationCompleted(
        on<ICoreWebView2NavigationCompletedEventHandler,
           IID_ICoreWebView2NavigationCompletedEventHandler>(&Page::completed)
            .Get(),
        &token);
    view_->add_ProcessFailed(
        on<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
            &Page::failed)
            .Get(),
        &token);
  }

  // A handler of one of the view's events that calls `method` while the page lives.
  template <class Interface, const IID& kIid, class Args>
  ComPtr<Interface> on(void (Page::*method)(Args*)) {
    std::weak_ptr<Page> weak = weak_from_this();
    return handler<Interface, kIid>([weak, method](ICoreWebView2*, Args* args) {
      if (auto page = weak.lock()) ((*page).*method)(args);
      return S_OK;
    });
  }

  void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(&uri))) return;
    const std::string address = take(uri);
    WebViewHost* h = host();
    WebResource r;
    if (h && is_own_address(address)) {
      r = h->serve(request_path(address));
    } else {
      r.status = 404;
    }
    const std::wstring headers = response_headers(r);
    ComPtr<IStream> body;
    body.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(r.body.data()),
                                    static_cast<UINT>(r.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT hr = environment_->CreateWebResourceResponse(
        body.Get(), r.status, reason_of(r.status), headers.c_str(), &response);
    if (FAILED(hr)) return log_failure("cannot answer a request of the page", hr);
    args->put_Response(response.Get());
  }

  void message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    const std::string from = SUCCEEDED(args->get_Source(&source)) ? take(source) : std::string();
    // The origin is the document's as the engine saw it, never the page's word: anything
    // else is dropped before the host sees it.
    if (!is_own_address(from)) {
      log::warn(kTarget, "page message from another origin dropped",
                {{"window", hooks_.label}, {"source", from.substr(0, 200)}});
      return;
    }
    WebViewHost* h = host();
    LPWSTR text = nullptr;
    if (!h || FAILED(args->TryGetWebMessageAsString(&text))) return;
    if (auto call = page_call_of(take(text), hooks_.label, hooks_.deliver))
      h->page_call(std::move(*call));
  }

  // A link the user followed to the web opens in the browser; nothing else leaves.
  void refuse(std::string_view uri, bool user, bool new_window) {
    if (user && is_web_address(uri) && !is_own_address(uri) && hooks_.browser)
      (void)hooks_.browser->open_url(uri);
    log::warn(kTarget, new_window ? "new window refused" : "navigation refused",
              {{"uri", std::string(uri.substr(0, 200))}, {"window", hooks_.label}});
  }

  void navigating(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    const std::string to = SUCCEEDED(args->get_Uri(&uri)) ? take(uri) : std::string();
    if (is_own_address(to)) return;
    args->put_Cancel(TRUE);
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    refuse(to, user, false);
  }

  void new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    args->put_Handled(TRUE);  // and no window given: none opens
    LPWSTR uri = nullptr;
    const std::string to = SUCCEEDED(args->get_Uri(&uri)) ? take(uri) : std::string();
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    refuse(to, user, true);
  }

  void completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    BOOL success = FALSE;
    args->get_IsSuccess(&success);
    args->get_WebErrorStatus(&status);
    // A refused navigation ends as cancelled: the page shown stays, already loaded.
    if (!success && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return;
    if (hooks_.on_loaded) hooks_.on_loaded();
  }

  // The page's render process ended, or the engine's browser process and every view with
  // it; the engine starts a new render process by itself, showing its own error page, and
  // nothing once its browser process has gone. Other processes (the GPU's, utilities') it
  // starts again itself, and an unresponsive page may still come back: those are left to
  // it.
  void failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return;
    const bool engine_gone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (!engine_gone && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return;

    const auto now = std::chrono::steady_clock::now();
    while (!ends_.empty() && now - ends_.back() > kEndsWindow) ends_.pop_back();
    ends_.push_front(now);
    const bool give_up = ends_.size() >= kEndsBeforeGivingUp;
    log::error(kTarget, "web view process ended",
               {{"reason", ended_reason(args)}, {"window", hooks_.label}, {"reloading", !give_up}});
    // The old page's listeners and handles died with it.
    WebViewHost* h = host();
    if (h) h->page_closed(hooks_.label);
    if (give_up) return stop();
    if (h) h->page_opening(hooks_.label);
    if (!engine_gone) {
      view_->Reload();
    } else if (reopen_) {
      // The dead view is kept until its successor takes its place: this runs inside one of
      // its events.
      reopen_(shared_from_this(), environment_.Get());
    }
  }

  // The view is hidden (it goes with the window: this runs inside one of its events) and a
  // plain message takes its place; the window stays until the user closes it.
  void stop() {
    log::error(kTarget, "web view stopped after repeated ends", {{"window", hooks_.label}});
    if (controller_) controller_->put_IsVisible(FALSE);
    if (!stopped_) {
      stopped_ = ::CreateWindowExW(0, L"STATIC", kViewStopped, WS_CHILD | WS_VISIBLE | SS_CENTER, 0,
                                   0, 0, 0, parent_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    }
    fit();
  }

  static constexpr int kStoppedMargin = 24;

  HWND parent_;
  PageViewHooks hooks_;
  std::string url_;
  bool transparent_;
  Reopen reopen_;
  std::deque<std::chrono::steady_clock::time_point> ends_;  // newest first
  HWND stopped_ = nullptr;  // the message shown once the view stopped
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
};

class WebView2Page final : public PageView {
 public:
  explicit WebView2Page(std::shared_ptr<Page> page) : page_(std::move(page)) {}
  ~WebView2Page() override { page_->close(); }
  void fit() override { page_->fit(); }
  void deliver(std::uint64_t callback, std::string_view message_json) override {
    page_->deliver(callback, message_json);
  }

 private:
  std::shared_ptr<Page> page_;
};

// The loader's two entry points. The library is loaded when the first view opens, not
// linked: a program whose loader is missing still starts, runs from the tray and says
// what is missing, where a linked one would not start at all.
struct Loader {
  decltype(&::GetAvailableCoreWebView2BrowserVersionString) browser_version = nullptr;
  decltype(&::CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
};

// Only the copy beside the program is loaded, never one found on the search path.
const Loader* webview2_loader() {
  static const std::optional<Loader> loader = []() -> std::optional<Loader> {
    HMODULE module =
        ::LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (!module) return std::nullopt;
    Loader found;
    found.browser_version =
        reinterpret_cast<decltype(found.browser_version)>(reinterpret_cast<void*>(
            ::GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
    found.create_environment =
        reinterpret_cast<decltype(found.create_environment)>(reinterpret_cast<void*>(
            ::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!found.browser_version || !found.create_environment) return std::nullopt;
    return found;
  }();
  return loader ? &*loader : nullptr;
}

// The environment, made when the first view opens; views opened while it starts wait for
// it.
class Environment : public std::enable_shared_from_this<Environment> {
 public:
  explicit Environment(PageViews::OnUnavailable on_unavailable)
      : on_unavailable_(std::move(on_unavailable)) {}

  bool unavailable() const { return state_ == State::Unavailable; }

  // Starts the environment once; false when the engine is unavailable.
  bool start() {
    if (state_ != State::Unknown) return state_ != State::Unavailable;
    const Loader* loader = webview2_loader();
    if (!loader) {
      give_up("WebView2Loader.dll is missing beside the program",
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
      return false;
    }
    LPWSTR version = nullptr;
    HRESULT hr = loader->browser_version(nullptr, &version);
    const std::string found = take(version);
    if (FAILED(hr) || found.empty()) {
      give_up("no WebView2 runtime is installed",
              FAILED(hr) ? hr : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
      return false;
    }
    log::info(kTarget, "WebView2 runtime found", {{"version", found}});
    state_ = State::Starting;
    std::weak_ptr<Environment> weak = weak_from_this();
    // The user-data folder is WEBVIEW2_USER_DATA_FOLDER's, as the program set it at start.
    hr = loader->create_environment(
        nullptr, nullptr, nullptr,
        handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [weak](HRESULT result, ICoreWebView2Environment* made) {
              if (auto self = weak.lock()) self->made(result, made);
              return S_OK;
            })
            .Get());
    if (FAILED(hr)) {
      give_up("the WebView2 environment did not start", hr);
      return false;
    }
    return true;
  }

  void open(const std::shared_ptr<Page>& page) {
    if (state_ == State::Ready) return page->attach(environment_);
    waiting_.push_back(page);
  }

  // The engine's browser process ended, and every view with it: each tells, and the first
  // one starts a new environment that they all join.
  void reopen(const std::shared_ptr<Page>& page, ICoreWebView2Environment* gone) {
    if (state_ == State::Ready && environment_.Get() == gone) {
      log::warn(kTarget, "the WebView2 browser process ended; starting it again");
      environment_.Reset();
      state_ = State::Unknown;
    }
    if (start()) open(page);
  }

 private:
  enum class State { Unknown, Starting, Ready, Unavailable };

  void made(HRESULT result, ICoreWebView2Environment* made) {
    if (FAILED(result) || !made) {
      // The windows waiting for it stay without a page.
      waiting_.clear();
      return give_up("the WebView2 environment did not start", FAILED(result) ? result : E_FAIL);
    }
    environment_ = made;
    state_ = State::Ready;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& weak : waiting) {
      if (auto page = weak.lock()) page->attach(environment_);
    }
  }

  void give_up(const char* what, HRESULT hr) {
    state_ = State::Unavailable;
    log::error(kTarget, what, {{"hresult", hresult_text(hr)}});
    if (on_unavailable_) std::exchange(on_unavailable_, nullptr)();
  }

  PageViews::OnUnavailable on_unavailable_;
  State state_ = State::Unknown;
  ComPtr<ICoreWebView2Environment> environment_;
  std::vector<std::weak_ptr<Page>> waiting_;
};

class WebView2Pages final : public PageViews {
 public:
  explicit WebView2Pages(OnUnavailable on_unavailable)
      : environment_(std::make_shared<Environment>(std::move(on_unavailable))) {}

  Result<std::unique_ptr<PageView>> open(HWND parent, PageViewHooks hooks, std::string_view page,
                                         bool transparent) override {
    if (!environment_->start()) return error(kNoWebEngine);
    const std::string url = std::string(kPageOrigin) +
                            std::string(page.empty() || page[0] != '/' ? "/" : "") +
                            std::string(page);
    std::weak_ptr<Environment> environment = environment_;
    auto made = std::make_shared<Page>(
        parent, std::move(hooks), url, transparent,
        [environment](const std::shared_ptr<Page>& again, ICoreWebView2Environment* gone) {
          if (auto e = environment.lock()) e->reopen(again, gone);
        });
    environment_->open(made);
    return std::unique_ptr<PageView>(new WebView2Page(std::move(made)));
  }

 private:
  std::shared_ptr<Environment> environment_;
};

}  // namespace

std::unique_ptr<PageViews> PageViews::create(OnUnavailable on_unavailable) {
  return std::make_unique<WebView2Pages>(std::move(on_unavailable));
}

}  // namespace quorbel::platform::windows_desktop
