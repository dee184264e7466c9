/*
 * Runs one dictation, from raw samples to typed text, on the calling thread. do_transcribe sets up
 * an Outcome guard and calls run inside a try block, so an early return, a normal end and an
 * exception all lead to one outcome at the sink. run passes its gates in order: length checks,
 * token, encoding, request, clean-up, silence check, history, typing. A failed token, encoding or
 * request becomes a history entry; for the token and the request the audio is also cached under
 * that entry's id, so the entry has to be added first.
 */
#include "transcribe/dictation_worker.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "auth/access_token.h"
#include "auth/auth_error.h"
#include "cleanup/polish_transcript.h"
#include "history/history_store.h"
#include "records/settings.h"
#include "state/app_state.h"
#include "support/log.h"
#include "support/text.h"
#include "transcribe/dictation_prompt.h"
#include "transcribe/silence_hallucination.h"
#include "transcribe/transcribe_request.h"
#include "transcribe/typing.h"
#include "transcribe/wav.h"

namespace quorbel::transcribe {
namespace {

constexpr std::string_view kTarget = "merlisk::orchestrator";

// Sends the run's one outcome event and closes the indicator once. Whatever path the run
// takes, including one cut short by an exception, the orchestrator hears how it ended and
// the indicator does not stay on screen.
class Outcome {
 public:
  // Holds a reference to `hide`, not a copy, so the function must outlive this object;
  // do_transcribe passes the one in its dependencies.
  Outcome(const std::function<void()>& hide, OutcomeSink sink)
      : hide_(hide), sink_(std::move(sink)) {}
  Outcome(const Outcome&) = delete;
  Outcome& operator=(const Outcome&) = delete;
  // Nothing has been sent at this point only when run was cut short by an exception, as each of
  // its returns calls finish or fail first.
  ~Outcome() {
    if (!sent_) fail();
  }

  void hide_indicator() {
    if (hidden_) return;
    // Set before the call, so a callback that throws is not called again from the destructor.
    hidden_ = true;
    if (hide_) hide_();
  }
  void finish() { send(WorkerOutcome::Finished); }
  void fail() { send(WorkerOutcome::Failed); }

 private:
  void send(WorkerOutcome outcome) {
    if (sent_) return;
    hide_indicator();
    // Set before the sink runs: should the sink throw, the destructor does not report a second
    // outcome.
    sent_ = true;
    if (sink_) sink_(outcome);
  }

  const std::function<void()>& hide_;
  OutcomeSink sink_;
  bool sent_ = false;
  bool hidden_ = false;
};

std::uint64_t now_unix_ms(const platform::Clock& clock) {
  const std::int64_t ms = clock.unix_ms();
  // A clock set before 1970 gives 0; a bare cast would turn -1 into 18446744073709551615.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Stored whatever save_to_history says: the user must see that the dictation failed.
records::Entry add_failed_entry(const DictationDeps& deps, std::uint64_t duration_ms,
                                std::string error_text) {
  records::Entry entry;
  entry.timestamp_unix_ms = now_unix_ms(deps.clock);
  entry.duration_ms = duration_ms;
  entry.error = std::move(error_text);
  return history::history_add(*deps.state.history_store, std::move(entry));
}

// Keeps what was said for Resend under its failed entry: the WAV as it was, or would have
// been, sent, and its prompt. Nothing is kept only when the samples cannot be encoded.
void keep_for_retry(state::AppState& state, std::uint64_t id,
                    const std::vector<std::int16_t>& samples, std::string prompt,
                    std::uint64_t duration_ms) {
  Result<std::string> wav = encode_wav16k(samples);
  // The failed entry then stays in the history without audio behind it.
  if (!wav.ok()) return;
  state::bounded_cache_insert(state, id,
                              state::RetryAudio{std::vector<std::uint8_t>(wav->begin(), wav->end()),
                                                std::move(prompt), duration_ms});
}

void run(const DictationDeps& deps, Outcome& outcome, std::vector<std::int16_t> samples,
         std::uint64_t duration_ms) {
  log::info(kTarget, "do_transcribe entered",
            {{"sample_count", static_cast<unsigned long long>(samples.size())},
             {"duration_ms", static_cast<unsigned long long>(duration_ms)}});

  state::AppState& state = deps.state;
  const auth::BackendClient& backend = deps.backend;
  // Read once into a local copy, so a setting changed during the run has no effect on it. When
  // loading gives no value, the defaults apply.
  const Settings settings = load_settings(state.settings_path).value_or(default_settings());

  // Ahead of the length checks, so the cue is also played for an empty or accidental recording.
  if (settings.beep_on_stop) deps.stop_cue.play_async();

  // Tested before the length, so a recording of 100 ms without samples ends as Failed, not
  // Finished. No history entry is made for it.
  if (samples.empty()) {
    log::warn(kTarget, "samples empty; aborting transcription");
    outcome.fail();
    return;
  }
  // Strictly below the limit: 399 ms is dropped, 400 ms goes on. This comes before the token step,
  // so a slip of the hotkey neither opens Settings nor leaves a failed entry.
  if (duration_ms < kMinRecordingMs) {
    log::info(kTarget, "recording shorter than 400ms; discarding as accidental",
              {{"duration_ms", static_cast<unsigned long long>(duration_ms)}});
    outcome.finish();
    return;
  }

  auto token = auth::session_token(backend.tokens());
  if (!token.ok()) {
    std::string error_text;
    if (std::holds_alternative<auth::NotSignedIn>(token.error())) {
      log::warn(kTarget, "not signed in; opening Settings");
      if (deps.open_settings_view) deps.open_settings_view();
      error_text = kNotSignedInEntry;
    } else {
      log::error(kTarget, "could not get session token",
                 {log::display("e", auth::auth_error_debug(token.error()))});
      error_text = "Sign-in error: " + auth::auth_error_message(token.error());
    }
    // Closed ahead of the history write and the WAV encoding, so the indicator does not wait for
    // them.
    outcome.hide_indicator();
    // The speech is not lost for want of a token: once signed in, Resend transcribes it.
    const records::Entry stored = add_failed_entry(deps, duration_ms, std::move(error_text));
    keep_for_retry(state, stored.id, samples,
                   dictation_prompt(settings.vocabulary, settings.ai_cleanup), duration_ms);
    // Emitted after the entry and its audio are in place, so a page that reloads on the event
    // finds both.
    emit_history_changed(deps.events);
    outcome.fail();
    return;
  }
  log::info(kTarget, "session token ready for transcription");

  auto wav = encode_wav16k(samples);
  // No audio is kept here: keep_for_retry would run the same encoding over the same samples.
  if (!wav.ok()) {
    add_failed_entry(deps, duration_ms, "WAV encode: " + wav.error_text());
    emit_history_changed(deps.events);
    outcome.fail();
    return;
  }
  std::string prompt = dictation_prompt(settings.vocabulary, settings.ai_cleanup);
  TranscribeEndpoint endpoint = transcribe_endpoint(backend);
  // Kept for a retry should this attempt fail. The samples stay too: encoding them again
  // gives the same bytes, so the success path makes no copy of the WAV for the retry.
  const std::string kept_prompt = prompt;

  log::info(kTarget, "calling Groq API",
            {{"wav_bytes", static_cast<unsigned long long>(wav->size())}});
  // The token, the WAV and the prompt are moved in and must not be read afterwards; the failure
  // branch works from `samples` and `kept_prompt` instead.
  auto transcript = transcribe_with_refresh(endpoint, std::move(token).value(), std::move(*wav),
                                            std::move(prompt), settings.language, duration_ms);
  if (!transcript.ok()) {
    log::error(kTarget, "transcription failed",
               {log::display("e", transcribe_error_debug(transcript.error()))});
    const records::Entry stored =
        add_failed_entry(deps, duration_ms, transcribe_error_text(transcript.error()));
    keep_for_retry(state, stored.id, samples, kept_prompt, duration_ms);
    emit_history_changed(deps.events);
    outcome.fail();
    return;
  }
  // Swapping with an empty vector frees the memory now, where clear() would hold the capacity
  // through clean-up and typing. One minute at 16 kHz is 1,920,000 bytes. It must stay below the
  // failure branch, the last reader of the samples.
  std::vector<std::int16_t>().swap(samples);
  std::string text = std::move(transcript).value();
  log::info(kTarget, "transcription succeeded",
            {{"text_len", static_cast<unsigned long long>(text.size())}});

  // Clean-up can only improve the result, not fail the run: without a token or after a failed
  // polish the raw transcript goes on. A blank transcript skips the request.
  if (settings.ai_cleanup && !text::trim(text).empty()) {
    // Asked for again, since the first token was moved into the request, which may also have
    // refreshed the session.
    if (auto cleanup_token = auth::session_token(backend.tokens()); cleanup_token.ok()) {
      auto polished = cleanup::polish_transcript(backend, cleanup_token.value(), text);
      if (polished.ok()) {
        log::info(kTarget, "AI cleanup applied");
        text = std::move(polished).value();
      } else {
        log::warn(kTarget, "AI cleanup failed; using raw transcript",
                  {log::display("e", polished.error_text())});
      }
    }
  }

  // Judges the text as it stands after clean-up, and both conditions must hold: "Thank you." from
  // 1200 ms is dropped, from 1500 ms it is kept. Standing before history and typing, it keeps a
  // dropped text out of both.
  if (duration_ms < kSilenceCheckBelowMs && is_whisper_hallucination(text)) {
    log::info(kTarget, "discarding Whisper silence hallucination",
              {{"duration_ms", static_cast<unsigned long long>(duration_ms)}, {"text", text}});
    outcome.finish();
    return;
  }

  if (settings.save_to_history) {
    history::history_add(*state.history_store,
                         history::history_entry_new(deps.clock, 0, duration_ms, text));
    emit_history_changed(deps.events);
  }

  outcome.hide_indicator();  // before any key goes to the focused window

  // An empty transcript of a longer recording can get this far; it may be stored but is not typed.
  // A typing error is only logged, and the run still ends as Finished.
  if (settings.type_into_focused_app && !text.empty()) {
    if (Status typed = type_string(deps.keyboard, text); typed.ok()) {
      log::info(kTarget, "typed transcript into focused app");
    } else {
      log::error(kTarget, "type_string failed", {log::display("e", typed.error_text())});
    }
  }
  outcome.finish();
}

}  // namespace

void do_transcribe(const DictationDeps& deps, OutcomeSink sink, std::vector<std::int16_t> samples,
                   std::uint64_t duration_ms) {
  // Declared outside the try block so that it outlives the handlers: the exception is logged
  // first, then the destructor sends Failed.
  Outcome outcome(deps.hide_indicator, std::move(sink));
  // An exception that left the body of a std::thread would end the whole program through
  // std::terminate.
  try {
    run(deps, outcome, std::move(samples), duration_ms);
  } catch (const std::exception& e) {
    log::error(kTarget, "transcription worker stopped by an error", {{"e", e.what()}});
  } catch (...) {
    log::error(kTarget, "transcription worker stopped by an error");
  }
}

void emit_history_changed(const PageEvents& events) {
  (void)events.emit("history-changed", "null");
}

}  // namespace quorbel::transcribe
