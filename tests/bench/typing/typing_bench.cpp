// Typing into a GTK entry: our XTest keyboard beside `xdotool type` with the same text, the
// same entry and the same session, timed from the first key sent until the entry holds the
// whole text (read back; a text that comes back different counts as lost characters).
// Each reports `chars_per_second` and `lost` (characters missing or wrong, summed over the
// iterations). The xdotool runs of the mixed text end at the 60 s read-back limit when
// characters are lost. Also the hotkey layer's share of the end of a dictation: from the key's
// release (sent by another connection) to next_event() returning it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

#include "desktop_test_support.h"
#include "platform/linux/x11_hotkeys.h"
#include "platform/linux/xtest_keyboard.h"
#include "support/text.h"
#include "transcribe/typing.h"

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

using namespace std::chrono_literals;
using quorbel::testing::run;
using quorbel::testing::TypingTarget;

std::string ascii_500() {
  const std::string words = "The quick brown fox jumps over the lazy dog, 0123456789! ";
  std::string s;
  while (s.size() < 500) s += words;
  return s.substr(0, 500);
}

// 200 characters, none on a US keymap: accented Latin, Greek, Cyrillic, CJK, symbols, emoji.
std::string mixed_200() {
  const std::u32string pool =
      U"éèêëàâäôöûüçñßøåæœ€£¥©®°±µ¶αβγδεζηθλμπσφψωбвгджзийклмнпфцчшщыэюя"
      U"日本語中文字漢한국어ก—–…“”‘’←→↑↓✓✗😀🎉🚀👍";
  std::string s;
  for (int i = 0; i < 200; ++i) quorbel::text::append_utf8(s, pool[(i * 7) % pool.size()]);
  return s;
}

// The one entry of the run, and the text that each benchmark types into it.
TypingTarget& target() {
  static TypingTarget* t = [] {
    auto* made = new TypingTarget("Typing benchmark");
    if (!made->wait_ready()) std::fprintf(stderr, "the typing target did not get the focus\n");
    return made;
  }();
  return *t;
}

std::size_t lost_characters(const std::string& want, const std::string& got) {
  const std::size_t w = quorbel::text::code_point_count(want);
  const std::size_t g = quorbel::text::code_point_count(got);
  if (got == want) return 0;
  return w > g ? w - g : std::max<std::size_t>(1, g - w);
}

template <class TypeFn>
void type_and_read_back(benchmark::State& state, const std::string& text, TypeFn type) {
  TypingTarget& t = target();
  std::size_t lost = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t.clear();
    state.ResumeTiming();
    type(text);
    const std::string got = t.wait_for_text(text, 60s);
    lost += lost_characters(text, got);
  }
  const double chars = double(quorbel::text::code_point_count(text));
  state.counters["chars_per_second"] =
      benchmark::Counter(chars * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["lost"] = double(lost);
}

quorbel::platform::XTestKeyboard& keyboard() {
  static auto kb = quorbel::platform::create_xtest_keyboard();
  return **kb;
}

void ours(benchmark::State& state, const std::string& text) {
  type_and_read_back(state, text, [](const std::string& s) {
    if (!quorbel::transcribe::type_string(keyboard(), s).ok()) std::abort();
  });
}

// xdotool reads the text from a file, so nothing of it passes through a shell.
void xdotool(benchmark::State& state, const std::string& text, const char* delay) {
  const std::string file = std::string(std::getenv("QUORBEL_SESSION_DIR") ?: "/tmp") + "/bench.txt";
  std::ofstream(file) << text;
  const std::string command = std::string("xdotool type ") + delay + " --file '" + file + "'";
  type_and_read_back(state, text, [&](const std::string&) { run(command); });
}

// The backend's answer of the end-to-end dictation: the typing part of "end of speech to
// text typed".
void BM_Ours_Answer(benchmark::State& s) { ours(s, "Grüße, naïve café — 5 €"); }
void BM_Ours_Ascii500(benchmark::State& s) { ours(s, ascii_500()); }
void BM_Xdotool_Ascii500(benchmark::State& s) { xdotool(s, ascii_500(), ""); }
void BM_XdotoolNoDelay_Ascii500(benchmark::State& s) { xdotool(s, ascii_500(), "--delay 0"); }
void BM_Ours_Mixed200(benchmark::State& s) { ours(s, mixed_200()); }
void BM_Xdotool_Mixed200(benchmark::State& s) { xdotool(s, mixed_200(), ""); }
void BM_XdotoolNoDelay_Mixed200(benchmark::State& s) { xdotool(s, mixed_200(), "--delay 0"); }

// Release of a held hotkey to the event: the hotkey layer's part of "end of speech".
void BM_HotkeyReleaseToEvent(benchmark::State& state) {
  auto service = quorbel::platform::create_x11_hotkeys();
  if (!service.ok() || !(*service)->register_hotkey(1, {0, 0x21}).ok()) {
    state.SkipWithError("cannot register PageUp");
    return;
  }
  Display* d = XOpenDisplay(nullptr);
  const KeyCode prior = XKeysymToKeycode(d, XK_Prior);
  for (auto _ : state) {
    state.PauseTiming();
    XTestFakeKeyEvent(d, prior, True, CurrentTime);
    XSync(d, False);
    (void)(*service)->next_event();  // the press
    state.ResumeTiming();
    XTestFakeKeyEvent(d, prior, False, CurrentTime);
    XFlush(d);
    auto released = (*service)->next_event();
    if (!released.ok()) state.SkipWithError("no release event");
  }
  XCloseDisplay(d);
}

BENCHMARK(BM_Ours_Answer)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Ascii500)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xdotool_Ascii500)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XdotoolNoDelay_Ascii500)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Mixed200)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xdotool_Mixed200)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XdotoolNoDelay_Mixed200)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HotkeyReleaseToEvent)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
