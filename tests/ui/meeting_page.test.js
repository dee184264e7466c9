// The Meeting view in headless chromium against the page host: the real recorder on the
// fake audio devices, scripted meeting events, and stored meetings written into the data
// folder as their files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from './harness/browser.js';
import { BUILD_DIR } from './harness/page_host.js';
import { mainWindow, waitFor, signIn, command, capture } from './harness/main_window.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// Markup that would run if any of these texts reached the page as markup.
const EVIL = '<img src=x onerror="window.__pwned=1">';

const HOUR = 3_600_000;

function meetingFile(id, fields = {}) {
  return JSON.stringify({
    id,
    started_at_ms: Date.now() - HOUR,
    duration_ms: 90_000,
    language: 'auto',
    segments: [],
    speaker_names: {},
    notes: null,
    ...fields,
  });
}

const NOTES = {
  title: 'Quarterly roadmap sync',
  tldr: 'The May release keeps sync and drops export; Ana writes the plan by Friday.',
  summary: 'The team reviewed the roadmap for the next quarter and agreed to narrow the May release to the features that are already in testing.',
  key_topics: [
    { heading: 'Scope of the May release', points: ['Sync across devices stays in', 'Export to PDF moves to June'] },
    { heading: 'Hiring', points: ['One more designer from July'] },
  ],
  action_items: ['Ana: write the release plan by Friday', 'Bob: move the export tickets to June'],
};

// Screenshots for a look by eye, under the build folder.
const SHOTS = join(BUILD_DIR, 'ui');
async function screenshot(t, page, name) {
  mkdirSync(SHOTS, { recursive: true });
  await capture(t, page, join(SHOTS, `${name}.png`));
}

const visible = (page, id) => page.$eval(`#${id}`, (e) => !e.hidden);
const textOf = (page, sel) => page.textContent(sel);
const commandsNamed = async (host, name) => (await host.state()).commands.filter((c) => c.cmd === name);
const subState = (page) =>
  page.evaluate(() => ['meetingIdle', 'meetingSession', 'meetingDetail'].filter((id) => !document.getElementById(id).hidden));

async function meetingView(t, options) {
  const win = await mainWindow(t, browser, options);
  await win.page.click('.nav-item[data-view="meeting"]');
  await waitFor(async () => (await win.page.$$('#meetingList > *')).length > 0, 'the meeting list');
  return win;
}

// The texts the recording panel's label and button take, in order.
function watchSession(page) {
  return page.evaluate(() => {
    window.__session = [];
    const stop = document.getElementById('msessionStop');
    const state = document.getElementById('msessionState');
    const note = () => window.__session.push(`${stop.textContent}|${state.textContent}`);
    const observer = new MutationObserver(note);
    for (const node of [stop, state]) observer.observe(node, { childList: true, characterData: true, subtree: true });
  });
}

test('Start meeting records with the chosen language until End meeting; an empty meeting returns to the list', async (t) => {
  const { page, host, errors, data } = await meetingView(t, { settings: {} });
  assert.deepEqual(await subState(page), ['meetingIdle']);
  assert.equal(await textOf(page, '#meetingList'), 'No meetings yet — your recorded meetings, notes, and action items will collect here.');
  assert.equal(await page.$eval('#meetingLanguage', (s) => s.value), 'auto');
  assert.equal(await page.$eval('#meetingAutoRecord', (b) => b.checked), true);

  // The two controls save their field by read-modify-write.
  await page.selectOption('#meetingLanguage', 'de');
  await waitFor(async () => (await command(host, 'cmd_get_settings')).meeting_language === 'de', 'the language save');
  await page.uncheck('#meetingAutoRecord');
  await waitFor(async () => (await command(host, 'cmd_get_settings')).auto_record_meetings === false, 'the auto-record save');
  assert.equal((await command(host, 'cmd_get_settings')).meeting_language, 'de');
  await page.click('#meetingGetExtension');
  await waitFor(async () => (await commandsNamed(host, 'cmd_open_url')).length === 1, 'the extension link');
  assert.match((await commandsNamed(host, 'cmd_open_url'))[0].args.url, /^https:\/\/chromewebstore\.google\.com\//);

  await watchSession(page);
  await page.click('#meetingToggle');
  await waitFor(() => visible(page, 'meetingSession'), 'the recording panel');
  assert.deepEqual(await subState(page), ['meetingSession']);
  assert.deepEqual((await commandsNamed(host, 'cmd_start_meeting')).map((c) => c.args), [{ language: 'de' }]);
  assert.equal(await textOf(page, '#meetingTranscript'), 'Listening… text appears as people talk.');
  assert.equal(await visible(page, 'meetingNavDot'), true);
  assert.match(await textOf(page, '#msessionTimer'), /^0:0\d$/);
  // The recorder's "recording" status and the start's reply may come in either order;
  // the reply always shows "Recording".
  await waitFor(() => page.evaluate(() => window.__session.includes('End meeting|Recording')), 'the Recording label');
  await waitFor(async () => (await textOf(page, '#msessionTimer')) !== '0:00', 'the clock to tick', 4000);
  assert.equal(await command(host, 'cmd_meeting_active'), true);

  await page.click('#msessionStop');
  await waitFor(() => visible(page, 'meetingIdle'), 'the list again');
  const seen = await page.evaluate(() => window.__session);
  const ending = seen.findIndex((s) => s.startsWith('Ending…|'));
  const ended = seen.indexOf('Ending…|Meeting ended — writing your notes…');
  assert.ok(ending >= 0 && ended >= ending, seen.join('\n'));
  assert.equal(await page.$eval('#msessionStop', (b) => b.disabled), true);
  assert.equal(await visible(page, 'meetingNavDot'), false);
  assert.equal(await command(host, 'cmd_meeting_active'), false);
  // Nothing was said: nothing was stored.
  assert.equal(existsSync(join(data, 'meetings')) ? (await command(host, 'cmd_list_meetings')).length : 0, 0);
  assert.deepEqual(errors, []);
});

test('the settings fill the language choice only with one of its values, and the auto-record box', async (t) => {
  const cases = [
    [{ meeting_language: 'lt', auto_record_meetings: false }, 'lt', false],
    [{ meeting_language: 'xx', auto_record_meetings: true }, 'auto', true],
    [{ meeting_language: '' }, 'auto', true],
  ];
  for (const [settings, language, autoRecord] of cases) {
    const { page } = await mainWindow(t, browser, { settings });
    await waitFor(async () => (await textOf(page, '#sidebarPtt')) !== '…', 'the settings load');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('meetingLanguage').value, document.getElementById('meetingAutoRecord').checked]),
      [language, autoRecord], JSON.stringify(settings));
  }
});

test('scripted events: a recording the back end started, live rows as text, processing, and the finished meeting opens', async (t) => {
  const done = meetingFile('m-done', {
    notes: { ...NOTES, title: 'Design review' },
    segments: [{ t_ms: 0, speaker: 'you', text: 'Thanks all.' }],
  });
  const { page, host, delivered, errors } = await meetingView(t, { files: { 'meetings/m-done.json': done } });

  await host.emit('meeting-status', 'recording (mic only — system audio unavailable)');
  await delivered();
  assert.deepEqual(await subState(page), ['meetingSession']);
  assert.equal(await textOf(page, '#msessionState'), 'recording (mic only — system audio unavailable)');
  assert.deepEqual(await page.$eval('#meetingStatus', (s) => [s.textContent, s.classList.contains('error')]), [
    'recording (mic only — system audio unavailable)', true,
  ]);
  assert.equal(await page.$eval('#meetingStatus', (s) => getComputedStyle(s).color), 'rgb(190, 68, 53)');
  assert.equal(await textOf(page, '#meetingTranscript'), 'Listening… text appears as people talk.');
  assert.equal(await visible(page, 'meetingNavDot'), true);

  // Copy does nothing before the first transcript; a payload that is not JSON is ignored.
  await page.click('#meetingCopy');
  await host.emit('meeting-transcript', '[{"t_ms": 0,');
  await delivered();
  assert.equal(await textOf(page, '#meetingTranscript'), 'Listening… text appears as people talk.');

  const live = [
    { t_ms: 0, speaker: 'you', text: 'Hello there' },
    { t_ms: 61_000, speaker: EVIL, text: EVIL },
    { t_ms: 62_500, speaker: 's2', text: 'Hi' },
  ];
  await host.emit('meeting-transcript', JSON.stringify(live));
  await delivered();
  const rows = await page.$$eval('#meetingTranscript .mseg', (r) =>
    r.map((x) => [x.className, x.querySelector('.mseg-who').textContent, x.querySelector('.mseg-time').textContent, x.querySelector('.mseg-text').textContent]));
  const evilClass = await page.evaluate((id) => {
    let h = 0;
    for (const ch of id) h = (Math.imul(h, 31) + ch.charCodeAt(0)) | 0;
    return `mseg-p${(Math.abs(h) % 4) + 1}`;
  }, EVIL);
  assert.deepEqual(rows, [
    ['mseg mseg-you', 'You', '0:00', 'Hello there'],
    [`mseg ${evilClass}`, EVIL, '1:01', EVIL],
    ['mseg mseg-p2', 'Speaker 2', '1:02', 'Hi'],
  ]);
  assert.equal(await page.$$eval('#meetingTranscript .mseg-rename', (r) => r.length), 0);
  assert.equal(await page.$eval('#meetingTranscript .mseg-you .mseg-who', (w) => getComputedStyle(w).color), 'rgb(51, 113, 215)');
  await screenshot(t, page, 'meeting-session-light');
  await page.click('#meetingCopy');
  await waitFor(async () => (await commandsNamed(host, 'cmd_copy_to_clipboard')).length === 1, 'the live copy');
  assert.equal((await commandsNamed(host, 'cmd_copy_to_clipboard'))[0].args.text,
    `[0:00] You: Hello there\n[1:01] ${EVIL}: ${EVIL}\n[1:02] Speaker 2: Hi`);

  await host.emit('meeting-status', 'Transcription error: 502 Bad Gateway');
  await delivered();
  assert.equal(await textOf(page, '#msessionState'), 'Transcription error: 502 Bad Gateway');
  assert.equal(await textOf(page, '#meetingStatus'), 'Transcription error: 502 Bad Gateway');

  await host.emit('meeting-status', 'speakers');
  await delivered();
  assert.equal(await textOf(page, '#msessionState'), 'Meeting ended — figuring out who said what…');
  await host.emit('meeting-status', 'notes');
  await delivered();
  assert.equal(await textOf(page, '#msessionState'), 'Meeting ended — writing your notes…');
  assert.deepEqual(await page.$eval('#msessionStop', (b) => [b.disabled, b.textContent]), [true, 'Ending…']);
  assert.equal(await page.$eval('#meetingSession', (s) => s.classList.contains('msession-processing')), true);
  assert.equal(await page.$eval('.msession-dot', (d) => getComputedStyle(d).backgroundColor), 'rgb(245, 158, 11)');
  await page.evaluate(() => {
    document.documentElement.dataset.theme = 'dark';
  });
  await screenshot(t, page, 'meeting-session-processing-dark');
  assert.equal(await visible(page, 'meetingNavDot'), false);

  // The finished meeting opens; a "stopped" after it changes nothing.
  await host.emit('meeting-done', ' m-done ');
  await waitFor(() => visible(page, 'meetingDetail'), 'the finished meeting');
  await host.emit('meeting-status', 'stopped');
  await delivered();
  assert.deepEqual(await subState(page), ['meetingDetail']);
  assert.equal(await textOf(page, '#mdTitle'), 'Design review');
  // Recorder failures leave the recording panel with the error as its label.
  await host.emit('meeting-status', 'recording');
  await delivered();
  assert.deepEqual(await subState(page), ['meetingSession']);
  // An earlier meeting's rows are gone from the new meeting's panel.
  assert.equal(await textOf(page, '#meetingTranscript'), 'Listening… text appears as people talk.');
  await page.click('#meetingCopy');
  await host.emit('meeting-status', 'Error: microphone: no such device');
  await host.emit('meeting-status', 'stopped');
  await delivered();
  assert.deepEqual(await subState(page), ['meetingSession']);
  assert.equal(await textOf(page, '#msessionState'), 'Error: microphone: no such device');
  assert.equal(await visible(page, 'meetingNavDot'), false);
  // A done without a stored meeting, or with one that does not load, goes to the list.
  await host.emit('meeting-done', 'no-such-meeting');
  await waitFor(() => visible(page, 'meetingIdle'), 'the list after a failed load');
  assert.equal((await commandsNamed(host, 'cmd_copy_to_clipboard')).length, 1);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.$$eval('.view-meeting img', (i) => i.length), 0);
  assert.deepEqual(errors.filter((e) => !e.startsWith('open meeting failed')), []);
});

test('a detected meeting shows the banner and the view; Dismiss, a start from the banner and a refused start', async (t) => {
  const { page, host, delivered, errors } = await mainWindow(t, browser);
  assert.equal(await visible(page, 'meetingSuggest'), false);
  await host.emit('meeting-detected', `Standup ${EVIL} - Meet`);
  await delivered();
  assert.deepEqual(await page.$$eval('section.view', (s) => s.filter((v) => !v.hidden).map((v) => v.className)), ['view view-meeting']);
  assert.equal(await page.$eval('.nav-item.active', (b) => b.dataset.view), 'meeting');
  assert.equal(await visible(page, 'meetingSuggest'), true);
  assert.equal(await textOf(page, '#meetingSuggestTitle'), `Standup ${EVIL} - Meet`);
  assert.equal(await page.$$eval('.view-meeting img', (i) => i.length), 0);

  await page.click('#meetingSuggestDismiss');
  assert.equal(await visible(page, 'meetingSuggest'), false);
  await waitFor(async () => (await commandsNamed(host, 'cmd_dismiss_meeting_suggestion')).length === 1, 'the dismissal');

  await host.emit('meeting-detected', 'Planning - Meet');
  await delivered();
  await page.click('#meetingSuggestStart');
  await waitFor(() => visible(page, 'meetingSession'), 'the recording panel');
  assert.equal(await visible(page, 'meetingSuggest'), false);
  assert.deepEqual((await commandsNamed(host, 'cmd_start_meeting')).map((c) => c.args), [{ language: 'auto' }]);

  // A second start while the first records is refused and shown in red.
  await host.emit('meeting-detected', 'Planning - Meet');
  await delivered();
  await page.click('#meetingSuggestStart');
  await waitFor(async () => (await textOf(page, '#meetingStatus')) === 'a meeting is already recording', 'the refusal');
  assert.equal(await page.$eval('#meetingStatus', (s) => s.classList.contains('error')), true);
  assert.equal(await visible(page, 'meetingSuggest'), true);
  assert.deepEqual(await subState(page), ['meetingSession']);

  await page.click('#msessionStop');
  await waitFor(() => visible(page, 'meetingIdle'), 'the list again');
  assert.deepEqual(errors, []);
});

test('opening the page during a recording shows the recording panel at 0:00', async (t) => {
  const { page, host } = await mainWindow(t, browser, { beforeGoto: (context) => context.clock.install() });
  await command(host, 'cmd_start_meeting', {});
  await waitFor(async () => (await command(host, 'cmd_meeting_active')) === true, 'the recording');
  // The recorder says "recording" once, at its start: it reaches the page open now, so the
  // reloaded page learns of the recording from its query alone.
  await waitFor(() => visible(page, 'meetingSession'), 'the recorder\'s status on the open page');
  // The reloaded page's time stands still, so its clock reads what it started from however
  // long the machine takes to show it.
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.reload();
  await waitFor(() => visible(page, 'meetingSession'), 'the recording panel');
  assert.equal(await textOf(page, '#msessionTimer'), '0:00');
  assert.equal(await textOf(page, '#msessionState'), 'Recording');
  assert.equal(await textOf(page, '#meetingTranscript'), '');
  assert.equal(await visible(page, 'meetingNavDot'), true);
  await command(host, 'cmd_stop_meeting', {});
  await waitFor(() => visible(page, 'meetingIdle'), 'the end of the recording');
  assert.equal(await visible(page, 'meetingNavDot'), false);
});

test('the list and the detail: rows, notes, renaming speakers, generating notes, copies and delete', async (t) => {
  const now = Date.now();
  const files = {
    'meetings/m-90.json': meetingFile('m-90', {
      started_at_ms: now - HOUR,
      duration_ms: 90_000,
      notes: { ...NOTES, title: `Roadmap ${EVIL}`, action_items: [`Ana: ${EVIL}`] },
      segments: [
        { t_ms: 1_000, speaker: 'you', text: 'Let us begin.' },
        { t_ms: 5_000, speaker: 'Marta Ruiz', text: 'Sure.' },
      ],
      speaker_names: { 'Marta Ruiz': 'Marta' },
    }),
    'meetings/m-29.json': meetingFile('m-29', {
      started_at_ms: now - 2 * HOUR,
      duration_ms: 29_000,
      segments: [{ t_ms: 3_000, speaker: 's2', text: 'Can everyone hear me?' }],
    }),
    'meetings/broken.json': '{"id": "broken"',
  };
  const { page, host, data, errors, delivered } = await meetingView(t, { files });

  await host.emit('meeting-detected', 'Weekly planning - Google Meet');
  await delivered();
  await host.emit('meeting-status', 'Sign-in needed: not signed in — open Settings to sign in');
  await delivered();
  for (const theme of ['light', 'dark']) {
    await page.evaluate((th) => {
      document.documentElement.dataset.theme = th;
    }, theme);
    await screenshot(t, page, `meeting-list-${theme}`);
  }
  await page.click('#meetingSuggestDismiss');
  const rows = await page.$$eval('#meetingList .meeting-row', (r) =>
    r.map((x) => [x.querySelector('.meeting-row-title').textContent, x.querySelector('.meeting-row-meta').textContent]));
  assert.equal(rows.length, 2);
  assert.equal(rows[0][0], `Roadmap ${EVIL}`);
  assert.match(rows[0][1], /^[A-Z][a-z]{2} \d{1,2}, \d{2}:\d{2} [AP]M · 2 min · 1 action item$/);
  assert.equal(rows[1][0], 'Untitled meeting');
  assert.match(rows[1][1], / · <1 min · no notes$/);

  // A meeting without notes, and its one separated speaker.
  await page.click('#meetingList .meeting-row:nth-child(2)');
  await waitFor(() => visible(page, 'meetingDetail'), 'the detail');
  assert.equal(await textOf(page, '#mdTitle'), 'Untitled meeting');
  assert.match(await textOf(page, '#mdMeta'), / · <1 min · 1 segments$/);
  assert.equal(await textOf(page, '#mdNotes .md-notes-missing'), 'No notes for this meeting yet.');
  assert.equal(await visible(page, 'mdTranscript'), false);
  await page.click('.mtab[data-mtab="transcript"]');
  assert.deepEqual([await visible(page, 'mdNotes'), await visible(page, 'mdTranscript')], [false, true]);
  const who = '#mdTranscript .mseg .mseg-who';
  assert.deepEqual(await page.$eval('#mdTranscript .mseg', (r) => [r.className, r.querySelector('.mseg-who').textContent, r.querySelector('.mseg-who').title]),
    ['mseg mseg-p2', 'Speaker 2', 'Click to name this speaker']);

  const prompts = [];
  const answer = (reply) => page.once('dialog', (d) => {
    prompts.push([d.type(), d.message(), d.defaultValue()]);
    return reply === null ? d.dismiss() : d.accept(typeof reply === 'string' ? reply : undefined);
  });
  answer('  Ana ');
  await page.click(who);
  await waitFor(async () => (await textOf(page, who)) === 'Ana', 'the new name');
  assert.equal(await page.$eval('#mdTranscript .mseg', (r) => r.className), 'mseg mseg-p2');
  assert.deepEqual(JSON.parse(readFileSync(join(data, 'meetings/m-29.json'), 'utf8')).speaker_names, { s2: 'Ana' });
  answer(null);
  await page.click(who);
  answer('   ');
  await page.click(who);
  await waitFor(async () => (await textOf(page, who)) === 'Speaker 2', 'the name reset');
  assert.deepEqual(prompts, [
    ['prompt', 'Who is Speaker 2? (leave empty to reset)', ''],
    ['prompt', 'Who is Ana? (leave empty to reset)', 'Ana'],
    ['prompt', 'Who is Ana? (leave empty to reset)', 'Ana'],
  ]);
  assert.deepEqual((await commandsNamed(host, 'cmd_meeting_rename_speaker')).map((c) => c.args.name), ['  Ana ', '   ']);
  assert.deepEqual(JSON.parse(readFileSync(join(data, 'meetings/m-29.json'), 'utf8')).speaker_names, {});

  // Generating notes: refused while signed out, then written.
  await page.click('.mtab[data-mtab="notes"]');
  await page.click('#mdNotes .md-generate');
  await waitFor(async () => (await textOf(page, '#mdNotes .md-notes-missing')).startsWith("Notes couldn't be generated: "), 'the refusal');
  assert.deepEqual(await page.$eval('#mdNotes .md-generate', (b) => [b.disabled, b.textContent]), [false, 'Generate notes']);
  await signIn(host);
  const written = { ...NOTES, title: 'Audio check' };
  await host.request('backend', {
    method: 'POST', path: '/v1/notes', status: 200,
    body: JSON.stringify({ choices: [{ message: { role: 'assistant', content: JSON.stringify(written) } }] }),
  });
  await page.click('#mdNotes .md-generate');
  await waitFor(async () => (await textOf(page, '#mdTitle')) === 'Audio check', 'the new notes');
  assert.deepEqual(await page.$$eval('#mdNotes .md-heading', (h) => h.map((x) => x.textContent)), ['TL;DR', 'Executive summary', 'Key topics', 'Action items']);

  // Back to the list, which is read again; the other meeting keeps the chosen tab.
  await page.click('.mtab[data-mtab="transcript"]');
  await page.click('#mdBack');
  await waitFor(async () => (await textOf(page, '#meetingList .meeting-row:nth-child(2) .meeting-row-title')) === 'Audio check', 'the reloaded list');
  await page.click('#meetingList .meeting-row:nth-child(1)');
  await waitFor(async () => (await textOf(page, '#mdTitle')) === `Roadmap ${EVIL}`, 'the other meeting');
  assert.deepEqual([await visible(page, 'mdNotes'), await visible(page, 'mdTranscript')], [false, true]);
  assert.deepEqual(await page.$$eval('#mdTranscript .mseg-who', (w) => w.map((x) => [x.textContent, x.classList.contains('mseg-rename')])),
    [['You', false], ['Marta', true]]);
  await page.click('.mtab[data-mtab="notes"]');
  assert.deepEqual(await page.$$eval('#mdNotes .md-block:last-child li', (l) => l.map((x) => x.textContent)), [`Ana: ${EVIL}`]);

  await page.click('#mdCopyNotes');
  await page.click('#mdCopyTranscript');
  await waitFor(async () => (await commandsNamed(host, 'cmd_copy_to_clipboard')).length === 2, 'the copies');
  const copies = (await commandsNamed(host, 'cmd_copy_to_clipboard')).map((c) => c.args.text);
  assert.ok(copies[0].startsWith(`Roadmap ${EVIL}\n\nTL;DR: ${NOTES.tldr}\n\n${NOTES.summary}\n\n## Scope of the May release\n`), copies[0]);
  assert.ok(copies[0].endsWith(`## Action items\n- [ ] Ana: ${EVIL}`), copies[0]);
  assert.equal(copies[1], '[0:01] You: Let us begin.\n[0:05] Marta: Sure.');

  // Delete asks first; refusing keeps everything.
  answer(null);
  await page.click('#mdDelete');
  await waitFor(() => prompts.length === 4, 'the question');
  assert.deepEqual(prompts[3], ['confirm', "Delete this meeting and its notes? This can't be undone.", '']);
  assert.deepEqual(await subState(page), ['meetingDetail']);
  answer(true);
  await page.click('#mdDelete');
  await waitFor(() => visible(page, 'meetingIdle'), 'the list after the delete');
  await waitFor(async () => (await page.$$('#meetingList .meeting-row')).length === 1, 'one meeting left');
  assert.equal(existsSync(join(data, 'meetings/m-90.json')), false);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
});

test('a transcript of 2,000 segments renders and scrolls; the detail with notes in both themes', async (t) => {
  const speakers = ['you', 'others', 's1', 's2', 's3', 's4', 'Marta Ruiz'];
  const segments = Array.from({ length: 2000 }, (_, i) => ({
    t_ms: i * 4_000,
    speaker: speakers[i % speakers.length],
    text: `Line ${i + 1}: we went through the next item on the list and agreed on the owner.`,
  }));
  const files = {
    'meetings/m-long.json': meetingFile('m-long', { duration_ms: 8_000_000, notes: NOTES, segments, speaker_names: { s1: 'Ana' } }),
  };
  const { page, errors } = await meetingView(t, { files });
  await page.click('#meetingList .meeting-row');
  await waitFor(() => visible(page, 'meetingDetail'), 'the detail');
  assert.match(await textOf(page, '#mdMeta'), / · 133 min · 2000 segments$/);

  for (const theme of ['light', 'dark']) {
    await page.evaluate((th) => {
      document.documentElement.dataset.theme = th;
    }, theme);
    await screenshot(t, page, `meeting-detail-${theme}`);
  }

  await page.click('.mtab[data-mtab="transcript"]');
  assert.equal(await page.$$eval('#mdTranscript .mseg', (r) => r.length), 2000);
  const box = await page.$eval('#mdTranscript', (a) => ({ max: getComputedStyle(a).maxHeight, overflows: a.scrollHeight > a.clientHeight }));
  assert.deepEqual(box, { max: '520px', overflows: true });
  const lastShown = await page.$eval('#mdTranscript', (a) => {
    a.scrollTop = a.scrollHeight;
    const last = a.lastElementChild.getBoundingClientRect();
    const area = a.getBoundingClientRect();
    return a.scrollTop > 0 && last.bottom <= area.bottom + 1 && last.top >= area.top;
  });
  assert.equal(lastShown, true);
  assert.equal(await textOf(page, '#mdTranscript .mseg:last-child .mseg-time'), '133:16');
  await page.evaluate(() => {
    document.documentElement.dataset.theme = 'light';
  });
  await screenshot(t, page, 'meeting-transcript-light');
  assert.deepEqual(errors, []);
});

test('a live transcript of 2,000 segments is drawn whole and kept scrolled to its end', async (t) => {
  const { page, host, delivered, errors } = await meetingView(t);
  await host.emit('meeting-status', 'recording');
  const segments = Array.from({ length: 2000 }, (_, i) => ({ t_ms: i * 3_000, speaker: i % 2 ? 'others' : 'you', text: `Live line ${i + 1}` }));
  for (const count of [1000, 2000]) {
    await host.emit('meeting-transcript', JSON.stringify(segments.slice(0, count)));
    await delivered();
    const area = await page.$eval('#meetingTranscript', (a) => ({
      rows: a.querySelectorAll('.mseg').length,
      max: getComputedStyle(a).maxHeight,
      atEnd: a.scrollTop > 0 && Math.abs(a.scrollTop + a.clientHeight - a.scrollHeight) <= 1,
      last: a.lastElementChild.querySelector('.mseg-text').textContent,
    }));
    assert.deepEqual(area, { rows: count, max: '420px', atEnd: true, last: `Live line ${count}` });
  }
  assert.deepEqual(errors, []);
});

test('a meeting whose notes failed shows the stored error under Generate notes', async (t) => {
  const files = {
    'meetings/m-failed.json': meetingFile('m-failed', {
      notes_error: 'notes request failed: 503 <b>Service Unavailable</b>',
      segments: [{ t_ms: 0, speaker: 'others', text: 'Hello?' }],
    }),
  };
  const { page, errors } = await meetingView(t, { files });
  await page.click('#meetingList .meeting-row');
  await waitFor(() => visible(page, 'meetingDetail'), 'the detail');
  assert.equal(await textOf(page, '#mdNotes .md-notes-missing'), "Notes couldn't be generated: notes request failed: 503 <b>Service Unavailable</b>");
  assert.deepEqual(await page.$eval('#mdNotes .md-generate', (b) => [b.disabled, b.textContent]), [false, 'Generate notes']);
  assert.equal(await page.$$eval('#mdNotes b', (b) => b.length), 0);
  assert.deepEqual(errors, []);
});
