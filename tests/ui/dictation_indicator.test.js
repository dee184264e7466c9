// One dictation through the page host, watched on the recording indicator page: the
// push-to-talk hotkey goes down, audio arrives, the page draws the ticks, the release
// turns the dot into the transcribing look, and the back end closes the window again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openWindow } from './harness/browser.js';
import { startHost } from './harness/page_host.js';
import { waitFor } from './harness/deadline.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// The indicator page as the window the back end opens for a recording, returned once the
// page has said its listeners are in place.
async function indicator(t) {
  const host = startHost();
  // The program builds its indicator hidden as it starts; the page below is that window's.
  await waitFor(async () => (await host.state()).hidden_windows.includes('indicator'), 'the hidden indicator');
  const win = await openWindow(browser, host, { label: 'indicator', path: '/indicator.html', width: 230, height: 40 });
  t.after(async () => {
    await win.context.close();
    await host.close();
  });
  await waitFor(() => win.ready(), 'the page to say its listeners are in place');
  return { host, ...win };
}

const openWindows = async (host) => (await host.state()).open_windows;
const litSegments = (page) => page.$$eval('#meter .bar-segment.active', (s) => s.length);
const dotIsTranscribing = (page) => page.$eval('#dot', (d) => d.classList.contains('transcribing'));

// 10 ms of 48 kHz stereo audio at a constant value.
const block = (value) => Array(960).fill(value);

test('a push-to-talk dictation shows the ticks, then the transcribing state, then closes', async (t) => {
  const { page, host, errors } = await indicator(t);
  assert.equal(await litSegments(page), 0);
  assert.equal(await dotIsTranscribing(page), false);

  const press = await host.request('hotkey', { combo: 'PageUp', pressed: true });
  assert.equal(press.ok, true);
  await waitFor(async () => (await openWindows(host)).includes('indicator'), 'the indicator window');
  // The indicator shows first; the microphone runs a moment later.
  await waitFor(async () => (await host.request('audio', { samples: block(0.3) })).ok, 'the microphone');
  // Ticks come every 33 ms with the level of the latest block: the meter lights up.
  await waitFor(async () => (await litSegments(page)) > 0, 'a tick with the level');
  assert.match(await page.textContent('#elapsed'), /^\d\d:\d\d$/);
  assert.equal(await dotIsTranscribing(page), false);

  const release = await host.request('hotkey', { combo: 'PageUp', pressed: false });
  assert.equal(release.ok, true);
  await waitFor(() => dotIsTranscribing(page), 'the transcribing look');
  // Nobody is signed in to this host, so the worker ends at once; either way it closes
  // the indicator.
  await waitFor(async () => !(await openWindows(host)).includes('indicator'), 'the indicator to close');
  assert.equal(await dotIsTranscribing(page), true);
  assert.deepEqual(errors, []);
});
