// The Upload and Logs views against the page host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from './harness/browser.js';
import { mainWindow, waitFor, signIn } from './harness/main_window.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const text = (page, sel) => page.textContent(sel);
const commandsNamed = async (host, name) => (await host.state()).commands.filter((c) => c.cmd === name);

test('upload: the audio filter, a cancelled dialog, a refusal, then a transcript saved to history', async (t) => {
  const { page, host, data } = await mainWindow(t, browser, { settings: { ai_cleanup: false } });
  const audio = join(data, 'talk.wav');
  writeFileSync(audio, Buffer.alloc(2048, 1));
  await page.click('.nav-item[data-view="upload"]');
  assert.equal(await text(page, '#uploadFilename'), 'No file chosen');
  assert.equal(await page.$eval('#uploadTranscribe', (b) => b.disabled), true);

  await host.request('dialog', { open_file: [audio] });
  await page.click('#uploadChoose');
  await waitFor(async () => (await text(page, '#uploadFilename')) === 'talk.wav', 'the file name');
  assert.equal(await page.$eval('#uploadTranscribe', (b) => b.disabled), false);
  assert.deepEqual((await host.state()).dialogs.open_file, [
    { multiple: false, directory: false, filters: [{ name: 'Audio', extensions: ['mp3', 'm4a', 'wav', 'webm', 'ogg', 'oga', 'opus', 'flac', 'mp4', 'mpeg', 'mpga'] }] },
  ]);
  // Cancelled: the file stays chosen.
  await page.click('#uploadChoose');
  await waitFor(async () => (await host.state()).dialogs.open_file.length === 2, 'the second dialog');
  assert.equal(await text(page, '#uploadFilename'), 'talk.wav');

  // Not signed in: the back end's text in the status line, error look.
  await page.click('#uploadTranscribe');
  await waitFor(() => page.$eval('#uploadStatus', (s) => s.classList.contains('error')), 'the failure');
  assert.equal(await page.isVisible('#uploadResultCard'), false);

  await signIn(host);
  const long = `<img src=x onerror="window.__pwned=1">${'x'.repeat(300)}`;
  await host.request('backend', { method: 'POST', path: '/v1/transcribe', status: 200, body: JSON.stringify({ text: long }) });
  await page.check('#uploadSaveHistory');
  // Every state the status line and the buttons pass through.
  await page.evaluate(() => {
    window.__seen = [];
    new MutationObserver(() => {
      window.__seen.push([document.getElementById('uploadStatus').textContent, document.getElementById('uploadChoose').disabled]);
    }).observe(document.getElementById('uploadStatus'), { childList: true, characterData: true, subtree: true });
  });
  await page.click('#uploadTranscribe');
  await waitFor(async () => (await text(page, '#uploadStatus')) === 'Done.', 'the transcript');
  assert.deepEqual(await page.evaluate(() => window.__seen), [
    ['Transcribing… this can take a while for long files.', true],
    ['Done.', false],
  ]);
  assert.equal(await page.$eval('#uploadChoose', (b) => b.disabled), false);
  assert.equal(await page.$eval('#uploadStatus', (s) => s.classList.contains('error')), false);
  assert.equal(await text(page, '#uploadResultText'), long);
  assert.equal(await page.$$eval('#uploadResultCard img', (i) => i.length), 0);
  assert.deepEqual((await commandsNamed(host, 'cmd_transcribe_upload')).at(-1).args, { path: audio, saveToHistory: true });
  await page.click('#uploadCopy');
  await waitFor(async () => (await commandsNamed(host, 'cmd_copy_to_clipboard')).length === 1, 'the copy');
  // Home gains the entry, an upload of 0 s.
  await page.click('.nav-item[data-view="home"]');
  await waitFor(async () => (await page.$$('#list .entry')).length === 1, 'the new entry');
  assert.equal(await text(page, '#list .entry-meta'), '0s · 3 words');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('upload: a failure text over 240 characters is cut; one of 240 is shown whole', async (t) => {
  const { page, host, data } = await mainWindow(t, browser);
  const audio = join(data, 'a.mp3');
  writeFileSync(audio, Buffer.alloc(16, 1));
  await page.click('.nav-item[data-view="upload"]');
  await host.request('dialog', { open_file: [audio] });
  await page.click('#uploadChoose');
  await waitFor(async () => (await text(page, '#uploadFilename')) === 'a.mp3', 'the file');
  // The back end words its own failures; a long one is scripted in the page.
  const fail = (reason) =>
    page.evaluate(async (r) => {
      const { api } = await import('/assets/api-D-b0LuL8.js');
      const real = api.transcribeUpload;
      api.transcribeUpload = () => Promise.reject(r);
      try {
        document.getElementById('uploadTranscribe').click();
        await window.__quorbel_settled();
        const s = document.getElementById('uploadStatus');
        return { text: s.textContent, error: s.classList.contains('error') };
      } finally {
        api.transcribeUpload = real;
      }
    }, reason);
  assert.deepEqual(await fail('e'.repeat(241)), { text: `${'e'.repeat(240)}…`, error: true });
  assert.deepEqual(await fail('e'.repeat(240)), { text: 'e'.repeat(240), error: true });
  assert.deepEqual(await fail(null), { text: 'transcription failed', error: true });
  // The real command's own refusal passes through unchanged.
  writeFileSync(audio, '');
  await page.click('#uploadTranscribe');
  await waitFor(async () => (await text(page, '#uploadStatus')) === 'that file is empty', 'the empty file');
});

test('logs: read on entry, every 3 s only while shown and checked, copy of what is shown', async (t) => {
  const START = Date.parse('2026-01-05T09:00:00Z');
  const lines = ['first line', 'second <b>line</b>', 'third line'].join('\n');
  const { page, host } = await mainWindow(t, browser, {
    files: { 'logs/merlisk.log.2026-01-05': `${lines}\n` },
    beforeGoto: async (context) => {
      await context.clock.install({ time: START });
      // The page's live repeating timers, counted where the page makes and clears them.
      await context.addInitScript(() => {
        const live = new Set();
        const set = window.setInterval;
        const clear = window.clearInterval;
        window.setInterval = (...args) => {
          const id = set(...args);
          live.add(id);
          return id;
        };
        window.clearInterval = (id) => {
          live.delete(id);
          return clear(id);
        };
        window.__liveIntervals = () => live.size;
      });
    },
  });
  const liveIntervals = () => page.evaluate(() => window.__liveIntervals());
  // Time stands still from here on but for the test's own steps: on a busy machine the
  // page's timer would otherwise also fire as real time passes.
  await page.clock.pauseAt(START + 3_600_000);
  const reads = async () => (await commandsNamed(host, 'cmd_read_log')).length;
  assert.equal(await text(page, '#logsContent'), 'Loading…');
  await page.clock.runFor(6500);
  assert.equal(await reads(), 0);  // hidden: nothing reads
  assert.equal(await liveIntervals(), 0, 'a timer runs for the hidden view');

  await page.click('.nav-item[data-view="logs"]');
  await waitFor(async () => (await reads()) === 1, 'the read on entry');
  assert.deepEqual((await commandsNamed(host, 'cmd_read_log'))[0].args, { lines: 500 });
  await waitFor(async () => (await text(page, '#logsContent')) !== 'Loading…', 'the log text');
  assert.equal(await text(page, '#logsContent'), lines);
  await page.clock.runFor(3000);
  await waitFor(async () => (await reads()) === 2, 'a timer read');
  await page.uncheck('#logsAutoRefresh');
  await page.clock.runFor(6000);
  assert.equal(await reads(), 2);
  await page.click('#logsRefresh');
  await waitFor(async () => (await reads()) === 3, 'the refresh');
  await page.check('#logsAutoRefresh');
  await page.clock.runFor(3000);
  await waitFor(async () => (await reads()) === 4, 'reads again');
  assert.equal(await liveIntervals(), 1);
  await page.click('.nav-item[data-view="home"]');
  await page.clock.runFor(6000);
  assert.equal(await reads(), 4);
  assert.equal(await liveIntervals(), 0, 'the timer outlived the view');

  await page.click('.nav-item[data-view="logs"]');
  await waitFor(async () => (await reads()) === 5, 'the read on entry');
  await page.click('#logsCopy');
  await waitFor(async () => (await commandsNamed(host, 'cmd_copy_to_clipboard')).length === 1, 'the copy');
  assert.equal((await commandsNamed(host, 'cmd_copy_to_clipboard'))[0].args.text, await text(page, '#logsContent'));
  // The end of the block is in view after a read.
  assert.ok(await page.$eval('#logsContent', (b) => b.scrollTop + b.clientHeight >= b.scrollHeight - 1));
});

test('logs: an empty text shows "(empty)", a failure its text, and log text stays text', async (t) => {
  const { page } = await mainWindow(t, browser);
  await page.click('.nav-item[data-view="logs"]');
  await waitFor(async () => (await text(page, '#logsContent')) !== 'Loading…', 'the first read');
  const show = (answer) =>
    page.evaluate(async (a) => {
      const { api } = await import('/assets/api-D-b0LuL8.js');
      const real = api.readLog;
      api.readLog = () => (a.ok ? Promise.resolve(a.text) : Promise.reject(a.text));
      try {
        document.getElementById('logsRefresh').click();
        await window.__quorbel_settled();
        return document.getElementById('logsContent').innerHTML;
      } finally {
        api.readLog = real;
      }
    }, answer);
  assert.equal(await show({ ok: true, text: '' }), '(empty)');
  assert.equal(await show({ ok: false, text: 'X' }), 'Failed to read log: X');
  assert.equal(await show({ ok: true, text: 'a <img src=x onerror="window.__pwned=1"> b' }), 'a &lt;img src=x onerror="window.__pwned=1"&gt; b');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});
