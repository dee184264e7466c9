// The main window opened by a request for Settings while it was closed shows Settings:
// the view to show is sent as the window is built, and reaches the page only once the
// page says its listeners are in place. Through the tray menu, and through a dictation
// that finds nobody signed in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openWindow } from './harness/browser.js';
import { startHost } from './harness/page_host.js';
import { waitFor, mainWindow, historyFile, entries } from './harness/main_window.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// 10 ms of 48 kHz stereo audio at a constant value.
const block = (value) => Array(960).fill(value);

const cases = [
  ['the tray menu\'s Settings', async (host) => {
    assert.equal((await host.request('tray', { item: 'settings' })).ok, true);
  }],
  ['a dictation while signed out', async (host) => {
    assert.equal((await host.request('hotkey', { combo: 'PageDown', pressed: true })).ok, true);
    await waitFor(async () => (await host.state()).open_windows.includes('indicator'), 'the recording', 10_000);
    // The indicator shows before the microphone runs: the first block it takes starts the hold.
    await waitFor(async () => (await host.request('audio', { samples: block(0.3) })).ok, 'the microphone', 10_000);
    // The hold itself: a recording under 400 ms is dropped as a slip before anyone is asked.
    const held = Date.now();
    while (Date.now() - held < 600) assert.equal((await host.request('audio', { samples: block(0.3) })).ok, true);
    assert.equal((await host.request('hotkey', { combo: 'PageDown', pressed: false })).ok, true);
    assert.equal((await host.request('hotkey', { combo: 'PageDown', pressed: true })).ok, true);
    assert.equal((await host.request('hotkey', { combo: 'PageDown', pressed: false })).ok, true);
  }],
];

for (const [name, ask] of cases) {
  test(`with the main window closed, ${name} opens it on Settings`, async (t) => {
    const root = mkdtempSync(join(tmpdir(), 'quorbel-ui-'));
    mkdirSync(join(root, 'roaming'), { recursive: true });
    mkdirSync(join(root, 'local'), { recursive: true });
    const host = startHost({ env: { APPDATA: join(root, 'roaming'), LOCALAPPDATA: join(root, 'local') } });
    let win;
    // The page first, then the host it still talks to.
    t.after(async () => {
      await win?.context.close();
      await host.close();
      rmSync(root, { recursive: true, force: true });
    });
    // The set-up step is done (the hidden indicator is built) before anything is asked.
    await waitFor(async () => (await host.state()).hidden_windows.includes('indicator'), 'the set-up', 10_000);

    await ask(host);
    // The program builds the window; its page loads only afterwards, as a real one does.
    await waitFor(async () => (await host.state()).open_windows.includes('history'), 'the main window', 10_000);
    win = await openWindow(browser, host, { label: 'history', path: '/history.html', width: 1240, height: 760 });
    await waitFor(() => win.page.isVisible('.view-settings'), 'the Settings view', 10_000);
    assert.equal(await win.page.isVisible('.view-home'), false);
    assert.equal(await win.page.$eval('.nav-item.active', (b) => b.dataset.view), 'settings');
  });
}

// The views share one scrolling area: a view shown opens at its top, not where the last
// one was left.
test('a view is shown from its top whatever the last one was scrolled to', async (t) => {
  const { page } = await mainWindow(t, browser, { history: historyFile(entries(60)) });
  await waitFor(async () => (await page.$eval('.main', (m) => m.scrollHeight - m.clientHeight)) > 0, 'a long Home');
  const scrolled = await page.$eval('.main', (m) => {
    m.scrollTop = m.scrollHeight;
    return m.scrollTop;
  });
  assert.ok(scrolled > 0, 'Home scrolls');
  for (const view of ['settings', 'home', 'coach']) {
    await page.click(`.nav-item[data-view="${view}"]`);
    await waitFor(() => page.isVisible(`.view-${view}`), view);
    assert.equal(await page.$eval('.main', (m) => m.scrollTop), 0, view);
    await page.$eval('.main', (m) => { m.scrollTop = m.scrollHeight; });
  }
});
