// The bridge and command API from a real page of the main window, against the page
// host's real command table.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openWindow } from './harness/browser.js';
import { startHost } from './harness/page_host.js';

let browser;
let host;
let win;
before(async () => {
  browser = await launchBrowser();
  host = startHost();
  win = await openWindow(browser, host, { label: 'history', path: '/history.html', width: 1240, height: 760 });
});
after(async () => {
  await win?.context.close();
  await host?.close();
  await browser?.close();
});

// Calls an API method inside the page; gives {ok} or {err} as the page sees it.
function api(method, ...args) {
  return win.page.evaluate(
    async ([m, a]) => {
      const { api } = await import('/assets/api-D-b0LuL8.js');
      return api[m](...a).then((ok) => ({ ok }), (err) => ({ err }));
    },
    [method, args],
  );
}

test('own commands need no grant and answer with their JSON', async () => {
  assert.deepEqual(await api('appVersion'), { ok: '0.1.93' });
  const settings = await api('getSettings');
  assert.deepEqual(Object.keys(settings.ok), [
    'microphone_id',
    'hotkey_push_to_talk',
    'hotkey_toggle',
    'vocabulary',
    'beep_on_start',
    'beep_on_stop',
    'type_into_focused_app',
    'save_to_history',
    'ai_cleanup',
    'language',
    'auto_record_meetings',
    'theme',
    'meeting_language',
  ]);
});

test('a command that returns nothing resolves with null; errors arrive as their text', async () => {
  assert.deepEqual(await api('setAutoLaunch', false), { ok: null });
  assert.deepEqual(await api('getAutoLaunch'), { ok: false });
  assert.deepEqual(await api('openUrl', 'https://elsewhere.example/'), { err: 'url not allowed' });
});

test('argument keys are exact: a snake-case key counts as missing', async () => {
  const r = await win.page.evaluate(() =>
    window.__QUORBEL_INTERNALS__
      .invoke('cmd_transcribe_upload', { path: '/a.wav', save_to_history: true })
      .then((ok) => ({ ok }), (err) => ({ err })),
  );
  assert.deepEqual(r, {
    err:
      'invalid args `saveToHistory` for command `cmd_transcribe_upload`: ' +
      'command cmd_transcribe_upload missing required key saveToHistory',
  });
  const unknown = await win.page.evaluate(() =>
    window.__QUORBEL_INTERNALS__.invoke('cmd_nope', {}).then((ok) => ({ ok }), (err) => ({ err })),
  );
  assert.deepEqual(unknown, { err: 'Command cmd_nope not found' });
});

test('events reach the main window and the file dialog answers through the host', async () => {
  // The listener is registered before the event is sent.
  await win.page.evaluate(async () => {
    const { once } = await import('/assets/core-MhAYKPMh.js');
    let registered;
    window.__navTo = new Promise((resolve) => {
      registered = once('nav-to', (e) => resolve(e.payload));
    });
    await registered;
  });
  await host.emit('nav-to', 'settings');
  assert.equal(await win.page.evaluate(() => window.__navTo), 'settings');

  await host.request('dialog', { open_file: ['/home/u/talk.mp3'] });
  const chosen = await win.page.evaluate(async () => {
    const { openDialog } = await import('/assets/core-MhAYKPMh.js');
    return openDialog({ multiple: false, filters: [{ name: 'Audio', extensions: ['mp3'] }] });
  });
  assert.equal(chosen, '/home/u/talk.mp3');
});

test('the page policy blocks inline scripts and lets inline styles through', async () => {
  const r = await win.page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(s);
    const probe = document.createElement('div');
    probe.setAttribute('style', 'color: rgb(1, 2, 3)');
    document.body.appendChild(probe);
    return { inlineRan: window.__inlineRan === true, color: getComputedStyle(probe).color };
  });
  assert.deepEqual(r, { inlineRan: false, color: 'rgb(1, 2, 3)' });
});
