// The recorder on the fakes: a meeting from its start to its save, its journal, its
// captions and its quit. meeting_recorder_posix_test.cpp has the full disk.
#include "meeting_recorder/meeting_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "meeting/meeting_journal.h"
#include "meeting/meeting_store.h"
#include "meeting_recorder_fixture.h"

namespace quorbel::meeting {
namespace {

using namespace recorder_testing;

// A meeting in which nobody speaks still runs its whole course. It opens its files, removes them
// at the stop, and reports `meeting-done` with an empty string where a saved meeting gives its id.
// The refused second start must leave the first meeting running, and the doubled stop must still
// give a single "stopped".
TEST_F(MeetingRecorder, OneAtATimeAndAMeetingWithoutSpeechStoresNothing) {
  start("en");
  EXPECT_TRUE(state::cmd_meeting_active(*t.state));
  auto second = cmd_start_meeting(deps, std::nullopt);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error_text(), "a meeting is already recording");
  // The recorder has opened its files by the time it sleeps on the fake clock. Listing the folder
  // without this wait would race with the recorder's thread, and the same wait comes before audio
  // is fed in the tests below.
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  EXPECT_EQ(files(), (std::vector<std::string>{std::string(kId) + ".journal",
                                               std::string(kId) + ".others.pcm"}));
  cmd_stop_meeting(*t.state);
  cmd_stop_meeting(*t.state);  // nothing runs any more: nothing happens
  wait_for_stopped();
  EXPECT_EQ(t.texts_of("meeting-status"), (std::vector<std::string>{"recording", "stopped"}));
  EXPECT_EQ(t.texts_of("meeting-done"), (std::vector<std::string>{""}));
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(t.backend.requests().empty());
  EXPECT_FALSE(t.state->active_meeting.lock()->has_value());
}

// A recorder that can't open its microphone reports the error in place of "recording" and then
// stops. `meeting-done` stays silent altogether here, unlike a meeting without speech, which sends
// an empty id. The handle must be cleared on this path too, or the next start would be refused as
// a second recording.
TEST_F(MeetingRecorder, WithoutAMicrophoneTheRecorderEndsAtOnce) {
  t.fake.audio_input.set_default_input(std::nullopt);
  start();
  wait_for_stopped();
  EXPECT_EQ(t.texts_of("meeting-status"),
            (std::vector<std::string>{"Error: microphone: no default input device", "stopped"}));
  EXPECT_TRUE(t.texts_of("meeting-done").empty());
  EXPECT_FALSE(t.state->active_meeting.lock()->has_value());
  EXPECT_TRUE(capture.contains("meeting recorder failed"));
  EXPECT_TRUE(cmd_start_meeting(deps, std::nullopt).ok()) << "a new meeting may start";
  // This meeting was started by calling the command directly and not through start(), so the
  // fixture's count of started meetings is raised by hand.
  ++started;
}

// The full path with both sources: live pieces are transcribed, the stop sends the last piece, the
// system audio is diarized, the notes are written and the file is stored. The numbers follow from
// 16 samples a millisecond, so 20,000 ms of speech are 320,000 samples or 640,000 bytes.
TEST_F(MeetingRecorder, RecordsBothSourcesDiarizesWritesNotesAndSaves) {
  // Scripted replies are used up in the order of the uploads: the microphone's first piece, the
  // system audio's first piece, then the microphone's second. The spaces around the first text
  // must be trimmed before it becomes a segment.
  t.backend.script_transcribe({FakeBackend::transcript_reply(" hello from me "),
                               FakeBackend::transcript_reply("hello from them"),
                               FakeBackend::transcript_reply("bye")});
  t.backend.set_route_reply(
      "/v1/diarize",
      Reply{200, {}, R"({"segments":[{"t_ms":500,"speaker":"s1","text":"hello from Ana"}]})"});
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  feed_mic(speech(20'000));
  feed_system(speech(20'000));
  finish_piece();
  // Both uploads of the first piece must have gone out before more audio is fed, so that "bye"
  // belongs to the second piece and takes the third reply.
  wait_for_uploads(2);
  feed_mic(speech(2'000));
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  // The clock moves only while the recorder sleeps on it. The first piece took 20 s and this adds
  // 3 s, which gives the duration of 23,000 ms checked below.
  t.fake.clock.advance(3s);
  cmd_stop_meeting(*t.state);
  wait_for_stopped();

  EXPECT_EQ(t.texts_of("meeting-status"),
            (std::vector<std::string>{"recording", "speakers", "notes", "stopped"}));
  EXPECT_EQ(t.texts_of("meeting-done"), (std::vector<std::string>{kId}));
  const std::vector<Segment> live = {
      {0, "you", "hello from me"}, {0, "others", "hello from them"}, {20'000, "you", "bye"}};
  // Diarization replaces only what came from the system audio: "others" at 0 gives way to "s1" at
  // 500, while both "you" lines stay, and the result is in time order.
  const std::vector<Segment> diarized = {
      {0, "you", "hello from me"}, {500, "s1", "hello from Ana"}, {20'000, "you", "bye"}};
  // The whole transcript is sent each time it changes: two segments after the first piece, three
  // once "bye" is in, and three again with the diarized speaker.
  EXPECT_EQ(t.texts_of("meeting-transcript"),
            (std::vector<std::string>{
                records::write_compact(std::vector<Segment>(live.begin(), live.begin() + 2)),
                records::write_compact(live), records::write_compact(diarized)}));

  const Meeting m = stored();
  EXPECT_EQ(m.id, kId);
  EXPECT_EQ(m.started_at_ms, 1'765'000'000'000u);
  EXPECT_EQ(m.duration_ms, 23'000u);
  EXPECT_EQ(m.language, "auto");
  EXPECT_EQ(m.segments, diarized);
  ASSERT_TRUE(m.notes.has_value());
  EXPECT_EQ(m.notes->title, "Sync");
  EXPECT_FALSE(m.notes_error.has_value());
  // Only the stored meeting is left; the journal and the system-audio file have served their
  // purpose by now.
  EXPECT_EQ(files(), (std::vector<std::string>{std::string(kId) + ".json"}));

  // Each piece's sources went as WAVs of their own samples, without a language.
  const auto uploads = t.backend.uploads();
  ASSERT_EQ(uploads.size(), 3u);
  // The first microphone piece holds 20,000 ms × 16 = 320,000 samples, and the last one 2,000 × 16
  // = 32,000. With the language at "auto" the upload carries no `language` field at all.
  EXPECT_EQ(uploads[0].wav_samples, 320'000u);
  EXPECT_EQ(uploads[0].duration_header, "20000");
  EXPECT_EQ(uploads[0].fields.count("language"), 0u);
  EXPECT_EQ(uploads[0].fields.count("prompt"), 0u);
  EXPECT_EQ(uploads[2].wav_samples, 32'000u);
  const auto diarize = t.backend.requests_to("/v1/diarize");
  ASSERT_EQ(diarize.size(), 1u);
  // Diarization gets the system audio as one WAV: a 44-byte header and 320,000 samples of two
  // bytes.
  EXPECT_EQ(diarize[0].body.size(), 44u + 640'000u);
  const std::string notes = t.backend.requests_to("/v1/notes").at(0).body;
  // The body is JSON, so its line breaks are the two characters backslash and n, hence the doubled
  // backslash. The notes are asked for with the diarized transcript, where "s1" reads as "Speaker
  // 1".
  EXPECT_NE(notes.find("You: hello from me\\nSpeaker 1: hello from Ana\\nYou: bye\\n"),
            std::string::npos);
}

// Without a default output there is nothing to loop back, and the meeting goes on with the
// microphone alone instead of failing. The "speakers" step drops out with the system audio, so the
// status goes straight from recording to "notes". A language given at the start reaches both the
// upload and the stored meeting.
TEST_F(MeetingRecorder, WithoutLoopbackTheMeetingIsMicOnly) {
  t.fake.audio_input.set_default_output(std::nullopt);
  t.backend.set_transcript("labas");
  start("lt");
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  EXPECT_EQ(files(), (std::vector<std::string>{std::string(kId) + ".journal"}))
      << "no system-audio file without loopback";
  feed_mic(speech(1'000));
  cmd_stop_meeting(*t.state);
  wait_for_stopped();
  EXPECT_EQ(t.texts_of("meeting-status"),
            (std::vector<std::string>{"recording (mic only \u2014 system audio unavailable)",
                                      "notes", "stopped"}));
  const Meeting m = stored();
  EXPECT_EQ(m.language, "lt");
  EXPECT_EQ(m.segments, (std::vector<Segment>{{0, "you", "labas"}}));
  EXPECT_EQ(t.backend.uploads().at(0).fields.at("language"), "lt");
  EXPECT_TRUE(capture.contains("loopback capture unavailable; meeting is mic-only"));
}

// Captions take the transcript's place from three lines on; with two, the transcribed audio stays.
// Both rounds run in one fixture, so every count below is a running total over the two meetings.
TEST_F(MeetingRecorder, ThreeCaptionLinesReplaceTheTranscriptTwoDoNot) {
  for (std::size_t captions : {2u, 3u}) {
    SCOPED_TRACE(captions);
    // The first round has already left a "stopped" behind. Waiting for one more than the count so
    // far keeps the second round from taking it for its own.
    const int before = count("meeting-status", "stopped");
    t.backend.set_transcript("from the microphone");
    start();
    ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
    {
      auto store = t.state->live_captions.lock();
      for (std::size_t i = 0; i < captions; ++i) {
        // Later captions first: the lines come out in time order.
        merge_caption_event(
            *store, {"c" + std::to_string(i), 1'765'000'000'000u + 9'000 - 1'000 * i, " Ana ",
                     "line " + std::to_string(i)});
      }
    }
    feed_mic(speech(1'000));
    feed_system(speech(11'000));  // enough to diarize
    cmd_stop_meeting(*t.state);
    wait_for_stopped(before + 1);
    // Nothing advances the clock between the rounds, so both meetings start in the same second and
    // the second one gets the suffix "-2".
    const std::string id = captions == 2 ? kId : std::string(kId) + "-2";
    const Meeting m = stored(id);
    if (captions == 2) {
      EXPECT_EQ(m.segments, (std::vector<Segment>{{0, "you", "from the microphone"},
                                                  {0, "others", "from the microphone"}}));
      // Two captions don't stop the diarization. It is asked for once here, and the total of one
      // in the other branch shows that the second meeting added no request.
      EXPECT_EQ(t.backend.requests_to("/v1/diarize").size(), 1u);
    } else {
      EXPECT_EQ(m.segments,
                (std::vector<Segment>{
                    {7'000, "Ana", "line 2"}, {8'000, "Ana", "line 1"}, {9'000, "Ana", "line 0"}}));
      EXPECT_EQ(t.backend.requests_to("/v1/diarize").size(), 1u) << "no diarization with captions";
      EXPECT_TRUE(capture.contains("using Meet captions as transcript blocks=3"));
    }
  }
}

// The bridge learns of a meeting the moment it starts; what it accepts from then on is
// the meeting's, however late the recorder comes to its first steps.
TEST_F(MeetingRecorder, CaptionsAcceptedAsTheMeetingStartsAreKept) {
  // The gate stands in as the web view's host and holds the recorder early in its run until
  // release(). The captions below are therefore posted while the recorder can't yet have gone
  // further, which makes the race repeatable.
  t.fake.desktop.set_web_view_host(&recording_gate);
  start();
  ASSERT_TRUE(recording_gate.wait_reached());
  EXPECT_EQ(post_captions({{"c1", kStartMs + 1'000, "Ana", "the first words"},
                           {"c2", kStartMs + 2'000, "Ben", "of the call"},
                           {"c3", kStartMs + 3'000, "Ana", "are kept"}}),
            kActive);
  recording_gate.release();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  cmd_stop_meeting(*t.state);
  wait_for_stopped();
  // The host is taken away only after the recorder has stopped, since until then the recorder's
  // thread may still send events to it.
  t.fake.desktop.set_web_view_host(nullptr);
  EXPECT_EQ(stored().segments, (std::vector<Segment>{{1'000, "Ana", "the first words"},
                                                     {2'000, "Ben", "of the call"},
                                                     {3'000, "Ana", "are kept"}}));
}

// A meeting the extension alone transcribed (the microphone stays quiet): every caption
// is on file before the bridge answers, and the stop saves the meeting before its notes.
TEST_F(MeetingRecorder, AcceptedCaptionsAreJournalledAndSavedAtTheStopBeforeTheNotes) {
  struct Case {
    const char* name;
    std::vector<CaptionEvent> batch;
    std::vector<Segment> kept;
  };
  // A single caption is enough here because there is no transcript for it to replace; the
  // threshold of three matters only when audio was transcribed as well. The second batch arrives
  // out of time order, so that arrival order and stored order can be told apart.
  const Case cases[] = {
      {"one caption",
       {{"c1", kStartMs + 2'000, " Ana ", "only this"}},
       {{2'000, "Ana", "only this"}}},
      {"three captions",
       {{"c1", kStartMs + 3'000, "Ana", "one"},
        {"c2", kStartMs + 1'000, "Ben", "two"},
        {"c3", kStartMs + 2'000, "Ana", "three"}},
       {{1'000, "Ben", "two"}, {2'000, "Ana", "three"}, {3'000, "Ana", "one"}}},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string id = n == 0 ? std::string(kId) : std::string(kId) + "-2";
    std::promise<void> answer;
    hold_notes(answer);
    // Declared after the promise it refers to, so it is destroyed first and the promise is still
    // alive when it goes. A failed ASSERT then can't leave the notes reply held for good.
    AnswerAtExit answer_anyway{answer};
    start();
    ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
    EXPECT_EQ(post_captions(k.batch), kActive);
    // Read right after the bridge's answer and without any wait: an acknowledged caption must
    // already be in the file.
    const std::string journal = test::read_text(journal_file(t.meetings(), id));
    std::string want =
        R"({"id":")" + id + R"(","started_at_ms":1765000000000,"language":"auto"})" + "\n";
    // The journal has one header line and then one line for each caption, in order of arrival.
    // Sorting by time happens only for the stored segments: 3,000, 1,000, 2,000 here become 1,000,
    // 2,000, 3,000 there.
    for (const CaptionEvent& e : k.batch) want += records::write_compact(JournalCaption{e}) + "\n";
    EXPECT_EQ(journal, want);

    cmd_stop_meeting(*t.state);
    // The backend keeps its requests from the first round, so round n waits for more than n of
    // them. Once the notes are asked for, and while their reply is held, the meeting must already
    // be stored.
    wait_until([&] { return t.backend.requests_to("/v1/notes").size() > std::size_t(n); },
               "notes asked for");
    EXPECT_EQ(stored(id).segments, k.kept) << "stored before the notes";
    EXPECT_FALSE(stored(id).notes.has_value());
    EXPECT_FALSE(fs::exists(journal_file(t.meetings(), id)));
    // The recorder is still busy with its notes, but the meeting counts as over for the bridge
    // from the stop on. The caption is refused, and the segments compared again below show that it
    // left no trace.
    EXPECT_EQ(post_captions({{"late", kStartMs + 9'000, "Ana", "after the stop"}}),
              R"({"meeting_active":false})");
    answer_anyway.now();
    wait_for_stopped(++n);
    EXPECT_EQ(stored(id).segments, k.kept);
    EXPECT_EQ(stored(id).notes->title, "Sync");
    EXPECT_EQ(t.texts_of("meeting-done").back(), id);
  }
}

// No audio is fed, so the one caption is all there is to save. Quitting has to take it from the
// live captions just as a stop does, and a true result means the recorder was done within the ten
// seconds.
TEST_F(MeetingRecorder, QuitKeepsAMeetingOfCaptionsAlone) {
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  EXPECT_EQ(post_captions({{"c1", kStartMs + 2'000, "Ana", "said in the call"}}), kActive);
  EXPECT_TRUE(finish_meetings_at_quit(*deps.recorders, *t.state, std::chrono::seconds(10)));
  EXPECT_EQ(stored().segments, (std::vector<Segment>{{2'000, "Ana", "said in the call"}}));
  EXPECT_EQ(files(), (std::vector<std::string>{std::string(kId) + ".json"}));
}

// Looking at `active_meeting` and merging are two steps: a meeting stopped between them,
// whose recorder has taken its captions, must not acknowledge captions nothing keeps.
TEST_F(MeetingRecorder, CaptionsAreNotAcknowledgedOnceTheirMeetingHasTakenItsOwn) {
  // The moment between the two steps is built by hand, without a recorder: the captions are opened
  // on a journal and taken at once, and only then does `active_meeting` get a handle. The bridge
  // thus finds a meeting that looks active but whose captions are closed.
  const auto journal = std::make_shared<MeetingJournal>();
  {
    auto store = t.state->live_captions.lock();
    open_live_captions(*store, journal);
    (void)take_live_captions(*store, journal.get());
  }
  *t.state->active_meeting.lock() = std::make_shared<state::MeetingHandle>();
  EXPECT_EQ(post_captions({{"c1", kStartMs, "Ana", "too late"}}), R"({"meeting_active":false})");
  EXPECT_TRUE(t.state->live_captions.lock()->empty());
  // No recorder runs that would clear this handle, so the test removes it itself.
  t.state->active_meeting.lock()->reset();
}

// The store takes 20,000 different ids and drops the rest. With 20,003 offered, three are dropped,
// and they are reported together in one warning instead of one line each.
TEST_F(MeetingRecorder, CaptionIdsBeyondTheLimitAreCountedInOneWarning) {
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  {
    // The captions are merged straight into the store under a single lock, without a request to
    // the bridge for each of them.
    auto store = t.state->live_captions.lock();
    for (std::size_t i = 0; i < kLiveCaptionLimit + 3; ++i) {
      merge_caption_event(*store, {"c" + std::to_string(i), 1'765'000'000'000u + i, "Ana",
                                   "line " + std::to_string(i)});
    }
  }
  cmd_stop_meeting(*t.state);
  wait_for_stopped();
  int warnings = 0;
  for (const std::string& line : capture.lines()) {
    if (line.find("caption store full") != std::string::npos) {
      ++warnings;
      EXPECT_NE(line.find("dropped=3 limit=20000"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(stored().segments.size(), kLiveCaptionLimit);
}

// Diarization needs at least ten seconds of system audio, which is 10,000 × 16 × 2 = 320,000
// bytes. One sample less leaves 319,998, just under the limit. The ordinary transcription isn't
// affected and still gives the "others" segment.
TEST_F(MeetingRecorder, ShortSystemAudioIsNotDiarized) {
  t.backend.set_transcript("hi");
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  std::vector<std::int16_t> short_audio = speech(10'000);
  short_audio.pop_back();  // 319,998 bytes
  feed_system(short_audio);
  cmd_stop_meeting(*t.state);
  wait_for_stopped();
  EXPECT_TRUE(t.backend.requests_to("/v1/diarize").empty());
  EXPECT_EQ(stored().segments, (std::vector<Segment>{{0, "others", "hi"}}));
  EXPECT_TRUE(files() == std::vector<std::string>{std::string(kId) + ".json"});
}

// A piece whose level is under 0.004 is dropped before it is uploaded, whether it is digital
// silence or a faint signal. With nothing transcribed the meeting ends like one without speech,
// with an empty id.
TEST_F(MeetingRecorder, SilentPiecesAreNotSent) {
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  feed_mic(std::vector<std::int16_t>(16'000, 0));
  // A constant level just under 0.004 of full scale.
  feed_system(std::vector<std::int16_t>(16'000, 131));
  // These two pin the threshold from both sides: 131 / 32,768 is about 0.003998 and 132 / 32,768
  // about 0.004028, so 131 is the highest constant sample value that still counts as silent.
  EXPECT_LT(piece_level(std::vector<std::int16_t>(10, 131)), 0.004);
  EXPECT_GE(piece_level(std::vector<std::int16_t>(10, 132)), 0.004);
  cmd_stop_meeting(*t.state);
  wait_for_stopped();
  EXPECT_TRUE(t.backend.uploads().empty());
  EXPECT_EQ(t.texts_of("meeting-done"), (std::vector<std::string>{""}));
}

// Being signed out doesn't keep a meeting from recording; it shows when a piece is to be sent. The
// microphone and the system audio each have one piece, hence the same status twice. No text comes
// back, so the meeting leaves no file.
TEST_F(MeetingRecorder, WithoutASessionEveryPieceAsksForSignInAndNothingIsStored) {
  ASSERT_TRUE(auth::cmd_logout(t.client->tokens()).ok());
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  feed_mic(speech(1'000));
  feed_system(speech(1'000));
  cmd_stop_meeting(*t.state);
  wait_for_stopped();
  EXPECT_EQ(t.texts_of("meeting-status"),
            (std::vector<std::string>{"recording", "Sign-in needed: not signed in",
                                      "Sign-in needed: not signed in", "stopped"}));
  EXPECT_EQ(t.texts_of("meeting-done"), (std::vector<std::string>{""}));
  EXPECT_TRUE(files().empty());
}

TEST_F(MeetingRecorder, FailedTranscriptionIsReportedAndBlankTextAddsNothing) {
  // The microphone's piece is sent first and gets the 500, and the system audio's gets the blank
  // text. The first gives a status and no segment, the second neither, so no `meeting-transcript`
  // event goes out.
  t.backend.script_transcribe({Reply{500, {}, "boom"}, FakeBackend::transcript_reply("  ")});
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  feed_mic(speech(1'000));
  feed_system(speech(1'000));
  cmd_stop_meeting(*t.state);
  wait_for_stopped();
  EXPECT_EQ(
      t.texts_of("meeting-status"),
      (std::vector<std::string>{
          "recording", "Transcription error: transcription service error \u2014 please try again",
          "stopped"}));
  EXPECT_TRUE(t.texts_of("meeting-transcript").empty());
  EXPECT_EQ(t.texts_of("meeting-done"), (std::vector<std::string>{""}));
}

// Notes are an extra: when they fail, the meeting still counts as done and keeps its id. The error
// is stored with it in place of the notes.
TEST_F(MeetingRecorder, FailedNotesStillSaveTheMeetingWithTheError) {
  const std::string body(2000, 'e');
  t.backend.set_route_reply("/v1/notes", Reply{500, {}, body});
  t.backend.set_transcript("hello");
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  feed_mic(speech(1'000));
  cmd_stop_meeting(*t.state);
  wait_for_stopped();
  EXPECT_EQ(t.texts_of("meeting-done"), (std::vector<std::string>{kId}));
  const Meeting m = stored();
  EXPECT_FALSE(m.notes.has_value());
  // The stored error carries all 2,000 characters of the answer, while the log entry checked below
  // must cut it short.
  EXPECT_EQ(m.notes_error, "notes API 500 Internal Server Error: " + body);
  bool logged = false;
  for (const log::Event& e : capture.events()) {
    if (e.message != "meeting notes generation failed") continue;
    logged = true;
    EXPECT_LT(e.fields.at(0).second.size(), 600u) << "the log keeps only the answer's start";
  }
  EXPECT_TRUE(logged);
}

// An id is made from the start time to the second, and the clock stands still here, so both
// meetings would get the same one. The second has to step aside to "-2" while the first is still
// at work.
TEST_F(MeetingRecorder, TwoMeetingsStartedInTheSameSecondKeepBothFiles) {
  t.fake.audio_input.set_default_output(std::nullopt);  // no system-audio file to claim the id
  t.backend.set_transcript("hello");
  std::promise<void> answer;
  hold_notes(answer);
  AnswerAtExit answer_anyway{answer};
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  feed_mic(speech(1'000));
  cmd_stop_meeting(*t.state);
  // The first meeting is still waiting for its notes, its file not yet written.
  wait_until([&] { return !t.backend.requests_to("/v1/notes").empty(); }, "first notes");
  // A new meeting may start although the first recorder hasn't finished: the stop has already
  // ended that meeting as far as the command is concerned.
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  feed_mic(speech(1'000));
  cmd_stop_meeting(*t.state);
  wait_until([&] { return t.backend.requests_to("/v1/notes").size() == 2; }, "second notes");
  answer_anyway.now();
  wait_for_stopped(2);
  EXPECT_EQ(files(),
            (std::vector<std::string>{std::string(kId) + "-2.json", std::string(kId) + ".json"}));
  EXPECT_EQ(stored(std::string(kId) + "-2").segments.size(), 1u);
  EXPECT_EQ(stored().segments.size(), 1u);
}

TEST_F(MeetingRecorder, EverySegmentIsJournalledAndTheMeetingIsSavedBeforeItsNotes) {
  Reply slow_notes = FakeBackend::chat_reply(R"({"title":"Sync","tldr":"We met."})");
  // The delay runs in real time and leaves the test 300 ms in which to look at the stored meeting
  // and rename a speaker before the notes arrive.
  slow_notes.delay = 300ms;
  t.backend.set_route_reply("/v1/notes", slow_notes);
  t.backend.script_transcribe(
      {FakeBackend::transcript_reply("first"), FakeBackend::transcript_reply("second")});
  t.fake.audio_input.set_default_output(std::nullopt);
  start("lt");
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  feed_mic(speech(1'000));
  finish_piece();
  wait_for_uploads(1);
  // The upload alone doesn't prove that its text is on file. The recorder goes back to sleep only
  // after it has dealt with the reply, so the journal can be read from here on.
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  const fs::path journal = journal_file(t.meetings(), kId);
  {
    std::ifstream in(journal);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, R"({"id":")" + std::string(kId) +
                        R"(","started_at_ms":1765000000000,"language":"lt"})"
                        "\n"
                        R"({"t_ms":0,"speaker":"you","text":"first"})"
                        "\n");
  }
  feed_mic(speech(1'000));
  cmd_stop_meeting(*t.state);
  // While the notes are still being written the meeting is stored, the journal gone.
  wait_until([&] { return !t.backend.requests_to("/v1/notes").empty(); }, "notes asked for");
  const Meeting first = stored();
  EXPECT_EQ(first.segments, (std::vector<Segment>{{0, "you", "first"}, {20'000, "you", "second"}}));
  EXPECT_FALSE(first.notes.has_value());
  EXPECT_FALSE(fs::exists(journal));
  // A name given meanwhile stays when the notes update the file.
  ASSERT_TRUE(cmd_meeting_rename_speaker(t.state->settings_path, kId, "you", "Ana").ok());
  wait_for_stopped();
  const Meeting last = stored();
  EXPECT_EQ(last.notes->title, "Sync");
  EXPECT_EQ(last.segments, first.segments);
  EXPECT_EQ(last.speaker_names, (std::map<std::string, std::string>{{"you", "Ana"}}));
  EXPECT_EQ(t.texts_of("meeting-done"), (std::vector<std::string>{kId}));
  EXPECT_EQ(files(), (std::vector<std::string>{std::string(kId) + ".json"}));
}

// A save that fails leaves the recorder alive with the meeting in its hands. It reports the
// failure, waits and tries again, and "stopped" and `meeting-done` come only once the file is
// written.
TEST_F(MeetingRecorder, AFailedSaveKeepsTheMeetingAndIsTriedAgainEveryThirtySeconds) {
  // A file where the meetings folder belongs: every save there fails, root or not.
  fs::create_directories(t.meetings().parent_path());
  { std::ofstream(t.meetings()) << "in the way"; }
  t.backend.set_transcript("keep me");
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  feed_mic(speech(1'000));
  cmd_stop_meeting(*t.state);
  const std::string failed = std::string(kSaveFailedStatus);
  wait_until(
      [&] {
        return !t.texts_of("meeting-status").empty() &&
               t.texts_of("meeting-status").back().starts_with(failed);
      },
      "the failed save reported");
  const std::string status = t.texts_of("meeting-status").back();
  EXPECT_TRUE(status.ends_with(" \u2014 the meeting could not be saved and will be tried again"))
      << status;
  EXPECT_TRUE(capture.contains("failed to save meeting"));
  // Nothing is thrown away: the recorder waits for its next attempt, on the clock's 30
  // seconds, and the space has returned by then.
  EXPECT_EQ(count("meeting-status", "stopped"), 0);
  // The order matters: the recorder must be asleep before the clock moves, or its 30 seconds would
  // begin after the jump and nothing would wake it. The obstacle must be gone before the jump as
  // well, or the next attempt would fail too.
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  fs::remove(t.meetings());
  t.fake.clock.advance(30s);
  wait_for_stopped();
  EXPECT_EQ(stored().segments, (std::vector<Segment>{{0, "you", "keep me"}}));
  EXPECT_EQ(stored().notes->title, "Sync");
  EXPECT_EQ(t.texts_of("meeting-done"), (std::vector<std::string>{kId}));
  EXPECT_TRUE(capture.contains("meeting saved after all"));
}

// Quitting takes the short way: the remaining audio is transcribed and the meeting saved, but the
// slower steps are left out. The system audio is 11 s long, enough to be diarized after an
// ordinary stop, so the missing request is due to the quit and not to the length.
TEST_F(MeetingRecorder, QuitDuringAMeetingSavesItBeforeTheProgramEnds) {
  t.backend.set_transcript("said before quit");
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  feed_mic(speech(1'000));
  feed_system(speech(11'000));
  EXPECT_TRUE(finish_meetings_at_quit(*deps.recorders, *t.state, std::chrono::seconds(10)));
  EXPECT_EQ(stored().segments, (std::vector<Segment>{{0, "you", "said before quit"},
                                                     {0, "others", "said before quit"}}));
  EXPECT_TRUE(t.backend.requests_to("/v1/notes").empty()) << "notes can be made later";
  EXPECT_TRUE(t.backend.requests_to("/v1/diarize").empty());
  EXPECT_EQ(files(), (std::vector<std::string>{std::string(kId) + ".json"}));
  EXPECT_EQ(count("meeting-status", "stopped"), 1);
  // After the quit no meeting may start, even though none is recording any more; a new recorder
  // would have nobody left to wait for it.
  auto refused = cmd_start_meeting(deps, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_text(), kQuitting);
}

// Two recorders overlap here: the first waits for its notes while the second already records. When
// the first ends it may clear `active_meeting` only if the handle there is its own; otherwise the
// second meeting would seem inactive and couldn't be stopped.
TEST_F(MeetingRecorder, AMeetingStartedWhileTheOldOneFinishesKeepsItsHandle) {
  std::promise<void> answer;
  hold_notes(answer);
  AnswerAtExit answer_anyway{answer};
  t.backend.set_transcript("hello");
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  feed_mic(speech(1'000));
  cmd_stop_meeting(*t.state);
  wait_until([&] { return !t.backend.requests_to("/v1/notes").empty(); }, "first notes");
  start();
  answer_anyway.now();
  // The second meeting hasn't been told to stop yet, so the first "stopped" can only come from the
  // first recorder.
  wait_for_stopped(1);  // the first meeting's recorder
  EXPECT_TRUE(state::cmd_meeting_active(*t.state));
  cmd_stop_meeting(*t.state);
  wait_for_stopped(2);
  EXPECT_FALSE(t.state->active_meeting.lock()->has_value());
}

// start() without an argument leaves the language open, and the recorder then takes
// `meeting_language` from the settings file. Here that is "de", which must reach both the upload
// and the stored meeting.
TEST_F(MeetingRecorder, LanguageComesFromTheSettingsWhenNotGiven) {
  Settings settings;
  settings.meeting_language = "de";
  ASSERT_TRUE(save_settings(t.state->settings_path, settings).ok());
  t.backend.set_transcript("hallo");
  start();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  feed_mic(speech(1'000));
  cmd_stop_meeting(*t.state);
  wait_for_stopped();
  EXPECT_EQ(t.backend.uploads().at(0).fields.at("language"), "de");
  EXPECT_EQ(stored().language, "de");
}

}  // namespace
}  // namespace quorbel::meeting
