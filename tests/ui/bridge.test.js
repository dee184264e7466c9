// The bridge and command API modules against a recording stand-in of the internal
// object: exact command names and argument objects, channels in order, events.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';

const calls = [];
const callbacks = new Map();
let nextCallback = 1;
let answer = () => null;
globalThis.__QUORBEL_INTERNALS__ = {
  invoke(cmd, args) {
    calls.push({ cmd, args });
    try {
      return Promise.resolve(answer(cmd, args));
    } catch (e) {
      return Promise.reject(e);
    }
  },
  transformCallback(fn) {
    const id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  },
  unregisterCallback(id) {
    callbacks.delete(id);
  },
};

const { api } = await import('../../dist/assets/api-D-b0LuL8.js');
const core = await import('../../dist/assets/core-MhAYKPMh.js');

beforeEach(() => {
  calls.length = 0;
  answer = () => null;
});

test('every API method sends its command with exactly its argument keys', async () => {
  const settings = { theme: 'dark' };
  const cases = [
    ['getSettings', [], 'cmd_get_settings', {}],
    ['saveSettings', [settings], 'cmd_save_settings', { settings }],
    ['login', ['a@b.c', 'pw'], 'cmd_login', { email: 'a@b.c', password: 'pw' }],
    ['signup', ['a@b.c', 'pw'], 'cmd_signup', { email: 'a@b.c', password: 'pw' }],
    ['loginWithGoogle', [], 'cmd_login_with_google', {}],
    ['logout', [], 'cmd_logout', {}],
    ['authStatus', [], 'cmd_auth_status', {}],
    ['sendFeedback', ['bug', 'it broke'], 'cmd_send_feedback', { kind: 'bug', message: 'it broke' }],
    ['startMeeting', ['de'], 'cmd_start_meeting', { language: 'de' }],
    ['startMeeting', [undefined], 'cmd_start_meeting', {}],  // automatic language: no key at all
    ['listMeetings', [], 'cmd_list_meetings', {}],
    ['getMeeting', ['m1'], 'cmd_get_meeting', { id: 'm1' }],
    ['deleteMeeting', ['m1'], 'cmd_delete_meeting', { id: 'm1' }],
    ['regenerateNotes', ['m1'], 'cmd_regenerate_notes', { id: 'm1' }],
    ['renameSpeaker', ['m1', 'S1', 'Ann'], 'cmd_meeting_rename_speaker', { id: 'm1', speaker: 'S1', name: 'Ann' }],
    ['getMeetingSuggestion', [], 'cmd_get_meeting_suggestion', {}],
    ['dismissMeetingSuggestion', [], 'cmd_dismiss_meeting_suggestion', {}],
    ['stopMeeting', [], 'cmd_stop_meeting', {}],
    ['meetingActive', [], 'cmd_meeting_active', {}],
    ['historyList', [], 'cmd_history_list', {}],
    ['historyTotalCount', [], 'cmd_history_total_count', {}],
    ['historyTotals', [], 'cmd_history_totals', {}],
    ['dailyStats', [], 'cmd_daily_stats', {}],
    ['canRetry', [7], 'cmd_can_retry', { id: 7 }],
    ['retryTranscription', [7], 'cmd_retry_transcription', { id: 7 }],
    ['transcribeUpload', ['/a.mp3', true], 'cmd_transcribe_upload', { path: '/a.mp3', saveToHistory: true }],
    ['historySearch', ['x'], 'cmd_history_search', { query: 'x' }],
    ['copyToClipboard', ['t'], 'cmd_copy_to_clipboard', { text: 't' }],
    ['retype', ['t'], 'cmd_retype', { text: 't' }],
    ['openSettings', [], 'cmd_open_settings_window', {}],
    ['openHistory', [], 'cmd_open_history_window', {}],
    ['cancelRecording', [], 'cmd_cancel_recording', {}],
    ['appVersion', [], 'cmd_app_version', {}],
    ['restartApp', [], 'cmd_restart_app', {}],
    ['readLog', [500], 'cmd_read_log', { lines: 500 }],
    ['readLog', [], 'cmd_read_log', {}],
    ['getAutoLaunch', [], 'cmd_get_autolaunch', {}],
    ['hotkeyNotice', [], 'cmd_hotkey_notice', {}],
    ['remoteHotkeys', [], 'cmd_remote_hotkeys', {}],
    ['setAutoLaunch', [false], 'cmd_set_autolaunch', { enabled: false }],
    ['fetchLatestVersion', [], 'cmd_fetch_latest_version', {}],
    ['summarizeDay', ['2025-01-31'], 'cmd_summarize_day', { date: '2025-01-31' }],
    ['summarizeWeek', [], 'cmd_summarize_week', {}],
    ['getCachedDaySummary', ['2025-01-31'], 'cmd_get_cached_day_summary', { date: '2025-01-31' }],
    ['getCachedWeekSummary', [], 'cmd_get_cached_week_summary', {}],
    ['getSeenAchievements', [], 'cmd_get_seen_achievements', {}],
    ['saveSeenAchievements', [['a', 'b']], 'cmd_save_seen_achievements', { ids: ['a', 'b'] }],
    ['analyzeLanguage', [], 'cmd_analyze_language', {}],
    ['getCachedLanguageAnalysis', [], 'cmd_get_cached_language_analysis', {}],
    ['getCoachHistory', [], 'cmd_get_coach_history', {}],
    ['fillerTimeline', [], 'cmd_filler_timeline', {}],
    ['vocabulary', [], 'cmd_vocabulary', {}],
    ['clearCoachHistory', [], 'cmd_clear_coach_history', {}],
    ['wikiGraph', [], 'cmd_wiki_graph', {}],
    ['wikiPage', ['s'], 'cmd_wiki_page', { slug: 's' }],
    ['wikiStatus', [], 'cmd_wiki_status', {}],
    ['wikiIngestNow', [], 'cmd_wiki_ingest_now', {}],
    ['wikiDeletePage', ['s'], 'cmd_wiki_delete_page', { slug: 's' }],
    ['openUrl', ['https://quorbel.app/'], 'cmd_open_url', { url: 'https://quorbel.app/' }],
  ];
  assert.equal(Object.keys(api).length, 57);
  assert.deepEqual(new Set(cases.map((c) => c[0])), new Set(Object.keys(api)));
  for (const [method, args, cmd, sent] of cases) {
    calls.length = 0;
    await api[method](...args);
    assert.deepEqual(calls, [{ cmd, args: sent }], method);
  }
});

test('results and error texts pass through unchanged', async () => {
  answer = (cmd) => {
    if (cmd === 'cmd_transcribe_upload') throw 'that file is empty';
    return cmd === 'cmd_app_version' ? '0.1.93' : null;
  };
  assert.equal(await api.appVersion(), '0.1.93');
  assert.equal(await api.logout(), null);
  await assert.rejects(api.transcribeUpload('/e.wav', false), (e) => e === 'that file is empty');
});

test('listen registers a numbered handler and unlisten releases it', async () => {
  answer = (cmd) => (cmd === 'plugin:event|listen' ? 42 : null);
  const seen = [];
  const unlisten = await core.listen('recording-tick', (e) => seen.push(e));
  const [{ cmd, args }] = calls;
  assert.equal(cmd, 'plugin:event|listen');
  assert.equal(args.event, 'recording-tick');
  callbacks.get(args.handler)({ event: 'recording-tick', id: 42, payload: { level: 0.1 } });
  assert.deepEqual(seen, [{ event: 'recording-tick', id: 42, payload: { level: 0.1 } }]);
  await unlisten();
  assert.deepEqual(calls.at(-1), { cmd: 'plugin:event|unlisten', args: { event: 'recording-tick', eventId: 42 } });
  assert.equal(callbacks.has(args.handler), false);
});

test('once hears only the first event', async () => {
  answer = (cmd) => (cmd === 'plugin:event|listen' ? 9 : null);
  const seen = [];
  await core.once('nav-to', (e) => seen.push(e.payload));
  const handler = callbacks.get(calls[0].args.handler);
  handler({ event: 'nav-to', id: 9, payload: 'settings' });
  handler({ event: 'nav-to', id: 9, payload: 'settings' });
  assert.deepEqual(seen, ['settings']);
  assert.equal(calls.at(-1).cmd, 'plugin:event|unlisten');
});

test('a channel hands messages over in the order sent, whatever the arrival order', () => {
  const seen = [];
  const channel = new core.Channel((m) => seen.push(m));
  assert.equal(JSON.stringify({ onEvent: channel }), `{"onEvent":"__CHANNEL__:${channel.id}"}`);
  const deliver = callbacks.get(channel.id);
  deliver({ index: 1, message: 'b' });
  deliver({ index: 0, message: 'a' });
  deliver({ index: 3, end: true });
  deliver({ index: 2, message: 'c' });
  assert.deepEqual(seen, ['a', 'b', 'c']);
  assert.equal(callbacks.has(channel.id), false);
});

test('window and dialog services send the shapes the host reads', async () => {
  answer = (cmd) => (cmd === 'plugin:window|outer_position' ? { x: 5, y: 6 } : 'Install');
  const win = core.getCurrentWindow();
  assert.deepEqual({ ...(await win.outerPosition()) }, { x: 5, y: 6 });
  await win.setPosition(new core.PhysicalPosition(15, 6));
  assert.deepEqual(calls.at(-1), { cmd: 'plugin:window|set_position', args: { value: { Physical: { x: 15, y: 6 } } } });
  assert.equal(await core.messageDialog('Install?', { title: 'Update', okLabel: 'Install', cancelLabel: 'Later' }), 'Install');
  assert.deepEqual(calls.at(-1).args, {
    message: 'Install?',
    title: 'Update',
    okButtonLabel: 'Install',
    cancelButtonLabel: 'Later',
  });
});
