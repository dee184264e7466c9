// axe-core over every view of the main window and over the indicator, in both palettes:
// no serious or critical finding. Each window walks through several views, so a page
// load serves many checks; all findings of a walk are reported together.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openWindow } from './harness/browser.js';
import { startHost } from './harness/page_host.js';
import { mainWindow, historyFile, entries, waitFor } from './harness/main_window.js';
import { wikiFiles } from './harness/wiki_files.js';
import { axeBothThemes } from './harness/axe.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const nowSec = () => Math.floor(Date.now() / 1000);
const SCRIPT = '/assets/history-CqVzM4QY.js';

// Stored things for every view: a history with a failed entry, a meeting with notes and
// speakers, a small wiki, a coach analysis with its history, and a log.
// Letter-only words, distinct for distinct n, and texts of them: `fillers` ums among
// `total` words, or 1,000 words holding `distinct` different ones.
const word = (n) => `q${n.toString(26).replace(/./g, (d) => String.fromCharCode(97 + parseInt(d, 26)))}`;
const fillerText = (fillers, total) => [...Array(fillers).fill('um'), ...Array.from({ length: total - fillers }, (_, i) => word(i % 50))].join(' ');
const breadthText = (distinct, from) => Array.from({ length: 1000 }, (_, i) => word(from + (i % distinct))).join(' ');

function fullData() {
  const list = entries(30, { text: (i) => `Entry number ${i} about the roadmap` });
  list[1] = { ...list[1], text: '', word_count: 0, error: 'transcription failed: 502 Bad Gateway' };
  // Older long dictations, enough for the coach's filler and vocabulary cards.
  const oldest = list[list.length - 1].timestamp_unix_ms;
  [fillerText(14, 2000), fillerText(20, 2000), breadthText(380, 300), breadthText(420, 0)].forEach((text, k) => {
    list.push({ id: 100 + k, timestamp_unix_ms: oldest - (k + 1) * 60_000, duration_ms: 600_000, word_count: text.split(' ').length, text });
  });
  for (const [k, e] of list.entries()) e.id = list.length - k;
  const meeting = {
    id: 'm-1',
    started_at_ms: Date.now() - 3_600_000,
    duration_ms: 90_000,
    language: 'auto',
    segments: [
      { t_ms: 0, speaker: 'you', text: 'Shall we start?' },
      { t_ms: 4_000, speaker: 's1', text: 'Yes, the release first.' },
      { t_ms: 9_000, speaker: 's2', text: 'And then hiring.' },
      { t_ms: 12_000, speaker: 's3', text: 'Budget too.' },
      { t_ms: 15_000, speaker: 's4', text: 'Agreed.' },
      { t_ms: 18_000, speaker: 'others', text: 'Bye.' },
    ],
    speaker_names: { s1: 'Ana' },
    notes: { title: 'Roadmap sync', tldr: 'The May release keeps sync.', summary: 'A short review.', key_topics: [{ heading: 'Scope', points: ['Sync stays'] }], action_items: ['Ana: plan'] },
  };
  const bare = { ...meeting, id: 'm-2', notes: null, notes_error: 'notes: 502 Bad Gateway', segments: [] };
  const analysis = {
    score: 62,
    breakdown: { vocabulary: 70, grammar: 30, fluency: 50, fillers: 80, variety: 60 },
    summary: 'Clear ideas, leaning on fillers.',
    top_filler_words: [{ word: 'um', count: 12, alternative: 'pause instead' }],
    weak_phrases: [{ phrase: 'kind of', better: 'say it plainly' }],
    actionable_advice: ["Stop saying 'like'. It weakens every point.", 'Pause instead of "um".'],
    encouragement: 'You are getting there.',
    transcript_count: 10,
    generated_at_unix: nowSec() - 3600,
    vocabulary_suggestions: [{ word: 'lucid', part_of_speech: 'adjective', definition: 'clear', example: 'a lucid talk', why: 'you said "clear" a lot' }],
    corpus_word_count: 4000,
  };
  const points = [50, 55, 62].map((score, i) => ({ score, date_str: `2025-03-1${i}`, generated_at_unix: nowSec() - (3 - i) * 86400 }));
  const wiki = wikiFiles({
    'health-goals': { title: 'Health goals', kind: 'project', tags: ['health'], updated: '2025-03-04', sources: ['2025-03-04'], body: '# Plan\n- run with [[morning-run]]\n- **sleep** early and `track` it' },
    'morning-run': { title: 'Morning run', kind: 'habit', updated: '2025-03-04', sources: ['2025-03-04'], body: 'Back to [[health-goals|the goals]].' },
    ana: { title: 'Ana', kind: 'person', updated: '2025-03-04', sources: [], body: 'Runs with me, see [[morning-run]].' },
  });
  return {
    history: historyFile(list, { count: 29, words: 12_000, duration_ms: 3_000_000 }),
    settings: { theme: 'light' },
    files: {
      'meetings/m-1.json': JSON.stringify(meeting),
      'meetings/m-2.json': JSON.stringify({ ...bare, started_at_ms: meeting.started_at_ms - 86_400_000 }),
      'language.json': JSON.stringify(analysis),
      'coach_history.json': JSON.stringify(points),
      'logs/merlisk.log.2026-01-05': 'INFO merlisk: started\nWARN merlisk::ipc: slow',
      ...wiki,
    },
  };
}

async function nav(page, view) {
  await page.click(`.nav-item[data-view="${view}"]`);
}

// The status texts of the main window that change without the user's focus on them.
const LIVE_TEXTS = ['toastStack', 'uploadStatus', 'meetingStatus', 'msessionState', 'coachStatus', 'mindAnnounce',
  'accountStatus', 'accountStatusIn', 'checkUpdatesStatus', 'feedbackStatus', 'saveStatus'];

function report(found) {
  if (found.length > 0) assert.fail(`${found.length} axe findings:\n${found.join('\n')}`);
}

test('axe finds nothing serious in any view with data, in either palette', async (t) => {
  const { page } = await mainWindow(t, browser, fullData());
  // Tall enough that every view lies in the viewport: axe cannot judge the contrast of
  // text scrolled out of sight.
  await page.setViewportSize({ width: 1240, height: 4000 });
  const found = [];
  const check = async (where) => found.push(...(await axeBothThemes(page, where)));

  await waitFor(async () => (await page.$$('#list .entry')).length === 20, 'the entries');
  await check('Home with entries');
  await page.click('#list .entry');
  await check('Home, an entry expanded');
  await page.click('#list .day-summarize');
  await waitFor(async () => /^Failed: /.test(await page.textContent('#list .day-summary')), 'the failed summary');
  await check('Home, a failed day summary');
  await page.fill('#search', 'number 7');
  await waitFor(async () => (await page.$$('#list .entry')).length === 1, 'the search result');
  await check('Home, searching');

  await nav(page, 'upload');
  await check('Upload');

  await nav(page, 'meeting');
  await waitFor(async () => (await page.$$('#meetingList .meeting-row')).length === 2, 'the meeting list');
  await check('Meeting, list');
  await page.click('#meetingList .meeting-row');
  await waitFor(() => page.isVisible('#meetingDetail'), 'the meeting detail');
  await check('Meeting, detail notes');
  await page.click('.mtab[data-mtab="transcript"]');
  await check('Meeting, detail transcript');
  await page.click('#mdBack');
  await waitFor(async () => (await page.$$('#meetingList .meeting-row')).length === 2, 'the meeting list again');
  await page.click('#meetingList .meeting-row:nth-child(2)');
  await waitFor(async () => (await page.$$('#mdNotes .md-generate')).length === 1, 'the meeting without notes');
  await page.click('.mtab[data-mtab="notes"]');
  await check('Meeting, detail without notes');

  await nav(page, 'insights');
  await waitFor(async () => /unlocked$/.test(await page.textContent('#achievementsProgress')), 'the achievements');
  await check('Insights');

  await nav(page, 'coach');
  await waitFor(async () => !(await page.$eval('#vocabCard', (c) => c.hidden)), 'the vocabulary card');
  await waitFor(async () => !(await page.$eval('#fillerHistoryCard', (c) => c.hidden)), 'the filler card');
  await page.click('#fhTableToggle');
  await page.click('#vocabWordsToggle');
  await check('Coach, every card with the table');

  await nav(page, 'mind');
  await waitFor(() => page.evaluate(async (script) => (await import(script)).mindMap.nodes.length === 3, SCRIPT), 'the graph');
  await page.focus('#mindCanvas');
  await waitFor(async () => (await page.textContent('#mindAnnounce')) !== '', 'the focused page');
  await page.keyboard.press('Enter');
  await waitFor(() => page.isVisible('#mindReader'), 'the reader');
  await check('Mind Map with the reader');

  await nav(page, 'logs');
  await waitFor(async () => /started/.test(await page.textContent('#logsContent')), 'the log');
  await check('Logs');

  await nav(page, 'settings');
  await waitFor(() => page.isVisible('#accountSignedOut'), 'the account panel');
  await page.click('#signInBtn');
  await waitFor(async () => (await page.textContent('#accountStatus')) !== '', 'the refusal');
  await page.click('#resetHotkeys');
  await waitFor(async () => (await page.textContent('#saveStatus')) !== '', 'the reset status');
  await page.click('#pttRebind');
  await check('Settings, capturing a hotkey, a refused sign-in');
  await page.keyboard.press('Escape');
  report(found);
});

test('axe finds nothing serious on an empty Home, an empty Mind Map and a recording meeting', async (t) => {
  const { page, host } = await mainWindow(t, browser, { settings: { theme: 'dark' } });
  const found = [];
  const check = async (where) => found.push(...(await axeBothThemes(page, where)));
  await waitFor(() => page.isVisible('#list .empty-state'), 'the empty state');
  await check('Home, empty');

  await nav(page, 'mind');
  await waitFor(() => page.isVisible('#mindEmpty'), 'the empty notice');
  await check('Mind Map, empty');

  await nav(page, 'meeting');
  await waitFor(async () => (await page.$$('#meetingList .meeting-empty')).length === 1, 'the empty list');
  await check('Meeting, idle');
  await host.emit('meeting-status', 'recording (mic only — system audio unavailable)');
  await waitFor(() => page.isVisible('#meetingSession'), 'the recording panel');
  await host.emit('meeting-transcript', JSON.stringify([{ t_ms: 0, speaker: 'you', text: 'Hello there.' }, { t_ms: 2000, speaker: 'others', text: 'Hi!' }]));
  await waitFor(async () => (await page.$$('#meetingTranscript .mseg')).length === 2, 'the live transcript');
  await host.emit('meeting-detected', 'Weekly sync - Google Meet');
  await waitFor(() => page.isVisible('#meetingSuggest'), 'the suggestion banner');
  await check('Meeting, recording, with the suggestion banner');
  await host.emit('meeting-status', 'notes');
  await waitFor(() => page.$eval('#meetingSession', (s) => s.classList.contains('msession-processing')), 'the processing look');
  await check('Meeting, writing the notes');

  // Texts that change on their own are announced: each lies in a live region.
  const silent = await page.evaluate((ids) => ids.filter((id) => !document.getElementById(id)?.closest('[aria-live], [role="status"], [role="alert"], [role="log"]')), LIVE_TEXTS);
  assert.deepEqual(silent, [], 'status texts outside any live region');
  report(found);
});

test('axe finds nothing serious on the indicator, recording and transcribing', async (t) => {
  const host = startHost();
  await host.request('window', { label: 'indicator', x: 845, y: 36 });
  const { page, context } = await openWindow(browser, host, { label: 'indicator', path: '/indicator.html', width: 230, height: 40 });
  t.after(async () => {
    await context.close();
    await host.close();
  });
  await waitFor(async () => ((await host.state()).listeners.indicator ?? []).length === 2, 'the listeners');
  const found = [];
  await host.emit('recording-tick', { level: 0.3, elapsed_ms: 12_000 });
  await waitFor(async () => (await page.textContent('#elapsed')) === '00:12', 'the tick');
  found.push(...(await axeBothThemes(page, 'Indicator, recording')));
  await host.emit('mode-change', { state: 'transcribing' });
  await waitFor(() => page.$eval('#dot', (d) => d.classList.contains('transcribing')), 'the transcribing dot');
  found.push(...(await axeBothThemes(page, 'Indicator, transcribing')));
  report(found);
});
