// The Settings view against the page host: read-modify-write saves, hotkey capture,
// the account, feedback and the update check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from './harness/browser.js';
import { BUILD_DIR } from './harness/page_host.js';
import { mainWindow, waitFor, settled, signIn, command, capture } from './harness/main_window.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function settingsView(t, options) {
  const win = await mainWindow(t, browser, options);
  await win.page.click('.nav-item[data-view="settings"]');
  await waitFor(async () => (await win.page.textContent('#pttKbd')) !== '…', 'the settings load');
  await waitFor(() => win.page.evaluate(() => !document.getElementById('accountSignedOut').hidden || !document.getElementById('accountSignedIn').hidden), 'the account panel');
  // The page loaded the settings at its start and loads them again on entering the view:
  // what the first load showed is on the page, the second may still be under way.
  await settled(win.page);
  return win;
}

const text = (page, sel) => page.textContent(sel);
const statusOf = (page, sel) => page.$eval(sel, (s) => ({ text: s.textContent, error: s.classList.contains('error') }));

test('a record without ai_cleanup shows the switch on and Save writes it, other fields untouched', async (t) => {
  const { page, host } = await settingsView(t, {
    settings: { microphone_id: 'USB Mic <b>', language: 'lt', vocabulary: 'Kubernetes, Ana', beep_on_stop: false, meeting_language: 'de', theme: 'dark' },
  });
  assert.equal(await page.$eval('#aiCleanup', (b) => b.checked), true);
  assert.equal(await page.$eval('#beepStop', (b) => b.checked), false);
  assert.equal(await page.$eval('#vocabulary', (v) => v.value), 'Kubernetes, Ana');
  assert.equal(await page.$eval('.theme-option.active', (o) => o.dataset.theme), 'dark');
  await page.fill('#vocabulary', '  Figma ');
  await page.uncheck('#typeFocused');
  await page.click('#saveSettings');
  await waitFor(async () => (await text(page, '#saveStatus')) === 'Saved. Hotkey changes apply immediately.', 'the save');
  const saved = await command(host, 'cmd_get_settings');
  assert.equal(saved.ai_cleanup, true);
  assert.equal(saved.vocabulary, '  Figma ');
  assert.equal(saved.type_into_focused_app, false);
  assert.equal(saved.microphone_id, 'USB Mic <b>');
  assert.equal(saved.language, 'lt');
  assert.equal(saved.meeting_language, 'de');
  assert.equal(saved.theme, 'dark');
});

test('a desktop that keeps the hotkeys from other windows says so under them; elsewhere no line shows', async (t) => {
  const notice = 'hotkeys only reach X11 windows in this Wayland session';
  const limited = await settingsView(t, { hostEnv: { QUORBEL_PAGE_HOST_HOTKEY_NOTICE: notice } });
  assert.deepEqual(await statusOf(limited.page, '#hotkeyNotice'), { text: notice, error: true });
  assert.equal(await limited.page.isVisible('#hotkeyNotice'), true);
  const everywhere = await settingsView(t);
  assert.equal(await everywhere.page.isVisible('#hotkeyNotice'), false);
});

test('an empty theme marks Match system; a picked theme applies, is stored and saved, and a load read before the pick keeps it', async (t) => {
  const { page, host } = await settingsView(t, { settings: { theme: '' } });
  assert.equal(await page.$eval('.theme-option.active', (o) => o.dataset.theme), 'system');
  assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'system');
  // The view loads again on entry; that load's read is answered only after the pick.
  await page.evaluate(() => {
    const ipc = window.__quorbel_ipc;
    window.__quorbel_ipc = (cmd, args) => {
      if (cmd !== 'cmd_get_settings' || window.__releaseRead) return ipc(cmd, args);
      const answer = ipc(cmd, args);
      return new Promise((resolve) => {
        window.__releaseRead = () => answer.then(resolve);
      });
    };
  });
  await page.click('.nav-item[data-view="home"]');
  await page.click('.nav-item[data-view="settings"]');
  await waitFor(() => page.evaluate(() => typeof window.__releaseRead === 'function'), 'the load\'s read');
  await page.click('.theme-option[data-theme="dark"]');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await waitFor(async () => (await command(host, 'cmd_get_settings')).theme === 'dark', 'the theme save');
  await page.evaluate(() => window.__releaseRead());
  await settled(page);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.equal(await page.$eval('.theme-option.active', (o) => o.dataset.theme), 'dark');
  assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'dark');
});

test('hotkey capture: Ctrl+Shift+S saves, ignored keys change nothing, Esc restores, Reset gives the defaults', async (t) => {
  const { page, host } = await settingsView(t);
  await page.click('#pttRebind');
  assert.equal(await text(page, '#pttRebind'), 'Press a key…');
  assert.equal(await page.$eval('#pttKbd', (k) => k.className), 'hotkey-kbd capturing');
  for (const key of ['Shift', 'Meta', 'CapsLock', 'ArrowLeft']) await page.keyboard.press(key);
  // F13 is beyond what the browser's keyboard here can type; the page sees the same event.
  await page.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { code: 'F13', key: 'F13', bubbles: true })));
  assert.equal(await text(page, '#pttKbd'), '…');
  await page.keyboard.press('Control+Shift+KeyS');
  await waitFor(async () => (await text(page, '#saveStatus')) === 'Push-to-talk → Ctrl + Shift + S (active)', 'the status');
  assert.equal(await text(page, '#pttKbd'), 'Ctrl + Shift + S');
  assert.equal(await text(page, '#sidebarPtt'), 'Ctrl + Shift + S');
  assert.equal(await text(page, '#pttRebind'), 'Change');
  assert.equal((await command(host, 'cmd_get_settings')).hotkey_push_to_talk, 'Ctrl+Shift+KeyS');

  // Switching rows: the other row rests with its own key; Esc keeps the old one.
  await page.click('#pttRebind');
  await page.click('#toggleRebind');
  assert.equal(await text(page, '#pttKbd'), 'Ctrl + Shift + S');
  assert.equal(await text(page, '#pttRebind'), 'Change');
  await page.keyboard.press('Escape');
  assert.equal(await text(page, '#toggleKbd'), 'PageDown');
  assert.equal(await text(page, '#toggleRebind'), 'Change');

  await page.click('#toggleRebind');
  await page.keyboard.press('Alt+Digit1');
  await waitFor(async () => (await text(page, '#saveStatus')) === 'Toggle → Alt + 1 (active)', 'the toggle status');
  assert.equal((await command(host, 'cmd_get_settings')).hotkey_toggle, 'Alt+Digit1');

  // A key typed while a row captures never reaches a text field.
  await page.click('#pttRebind');
  await page.focus('#vocabulary');
  await page.keyboard.press('KeyQ');
  assert.equal(await page.$eval('#vocabulary', (v) => v.value), '');
  await waitFor(async () => (await command(host, 'cmd_get_settings')).hotkey_push_to_talk === 'KeyQ', 'the bare key');

  await page.click('#resetHotkeys');
  await waitFor(async () => (await text(page, '#saveStatus')) === 'Hotkeys reset to PageUp / PageDown', 'the reset');
  const saved = await command(host, 'cmd_get_settings');
  assert.deepEqual([saved.hotkey_push_to_talk, saved.hotkey_toggle], ['PageUp', 'PageDown']);
  assert.deepEqual([await text(page, '#sidebarPtt'), await text(page, '#sidebarToggle')], ['PageUp', 'PageDown']);
  // The back end registers the saved hotkeys again: the captured one is gone.
  await waitFor(async () => !(await host.request('hotkey', { combo: 'Alt+Digit1', pressed: false })).ok, 'the old hotkey to go');
});

test('account: the page\'s own checks, the back end\'s refusal, then a sign-in and sign-out', async (t) => {
  const { page, host } = await settingsView(t);
  assert.equal(await page.isVisible('#accountSignedOut'), true);
  assert.equal(await page.isVisible('#accountSignedIn'), false);

  await page.fill('#accountEmail', '   ');
  await page.fill('#accountPassword', 'secret12');
  await page.click('#signInBtn');
  assert.deepEqual(await statusOf(page, '#accountStatus'), { text: 'Enter email and password', error: true });

  await page.fill('#accountEmail', 'ana@example.com');
  await page.fill('#accountPassword', 'seven77');
  await page.click('#createAccountBtn');
  assert.deepEqual(await statusOf(page, '#accountStatus'), { text: 'Pick a password with at least 8 characters', error: true });
  assert.deepEqual((await host.state()).backend_requests.filter((r) => r.path.startsWith('/auth')), []);

  await host.request('backend', { method: 'POST', path: '/auth/v1/token', status: 400, body: '{"error":"invalid_grant"}' });
  await page.click('#signInBtn');
  await waitFor(async () => (await statusOf(page, '#accountStatus')).text === 'invalid email or password', 'the refusal');
  assert.equal(await page.$eval('#accountStatus', (s) => s.matches('#accountStatus.error')), true);
  assert.equal(await page.$eval('#signInBtn', (b) => b.disabled), false);
  assert.equal(await page.$eval('#accountPassword', (p) => p.value), 'seven77');

  // The address comes back from the service; markup in it stays text.
  const email = 'ana<img src=x onerror="window.__pwned=1">@example.com';
  const token = { access_token: 'a', refresh_token: 'r', expires_in: 3600, user: { email } };
  await host.request('backend', { method: 'POST', path: '/auth/v1/token', status: 200, body: JSON.stringify(token) });
  await page.fill('#accountEmail', email);
  await page.click('#signInBtn');
  await waitFor(() => page.isVisible('#accountSignedIn'), 'the signed-in panel');
  assert.equal(await text(page, '#accountEmailLabel'), email);
  assert.equal(await text(page, '#acctAvatar'), 'A');
  assert.equal(await page.$$eval('#accountSignedIn img', (i) => i.length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.$eval('#accountPassword', (p) => p.value), '');
  assert.equal(await page.isVisible('#accountSignedOut'), false);

  await page.click('#signOutBtn');
  await waitFor(() => page.isVisible('#accountSignedOut'), 'the signed-out panel');
  assert.equal(await page.isVisible('#accountSignedIn'), false);
});

test('account: Enter in either field signs in as the button does; while a hotkey captures, Enter is the hotkey', async (t) => {
  const { page, host } = await settingsView(t);
  const tokenRequests = async () => (await host.state()).backend_requests.filter((r) => r.path === '/auth/v1/token').length;

  // The page's own check answers Enter as it answers the button.
  await page.fill('#accountEmail', 'ana@example.com');
  await page.press('#accountEmail', 'Enter');
  await waitFor(async () => (await statusOf(page, '#accountStatus')).text === 'Enter email and password', 'the check after Enter in the e-mail field');

  // Enter in the e-mail field sends the sign-in; the service's refusal shows.
  await host.request('backend', { method: 'POST', path: '/auth/v1/token', status: 400, body: '{"error":"invalid_grant"}' });
  await page.fill('#accountPassword', 'wrong-one');
  await page.press('#accountEmail', 'Enter');
  await waitFor(async () => (await statusOf(page, '#accountStatus')).text === 'invalid email or password', 'the refusal after Enter');
  assert.equal(await tokenRequests(), 1);
  assert.equal(await page.$eval('#signInBtn', (b) => b.disabled), false);

  // While a row captures, Enter in a field is that row's new hotkey and signs nothing in.
  await page.click('#pttRebind');
  await page.press('#accountPassword', 'Enter');
  await waitFor(async () => (await text(page, '#saveStatus')) === 'Push-to-talk → Enter (active)', 'Enter captured');
  await settled(page);
  assert.equal(await tokenRequests(), 1);

  // Enter in the password field signs in; the page stays where it is.
  const url = page.url();
  const token = { access_token: 'a', refresh_token: 'r', expires_in: 3600, user: { email: 'ana@example.com' } };
  await host.request('backend', { method: 'POST', path: '/auth/v1/token', status: 200, body: JSON.stringify(token) });
  await page.fill('#accountPassword', 'right-one');
  await page.press('#accountPassword', 'Enter');
  await waitFor(() => page.isVisible('#accountSignedIn'), 'the signed-in panel after Enter in the password field');
  assert.equal(await text(page, '#accountEmailLabel'), 'ana@example.com');
  assert.equal(await tokenRequests(), 2);
  assert.equal(page.url(), url);
});

test('feedback: too short is refused on the page; a sent one clears the box and keeps the kind', async (t) => {
  const { page, host } = await settingsView(t);
  await page.fill('#feedbackText', ' abcd ');
  await page.click('#sendFeedbackBtn');
  assert.deepEqual(await statusOf(page, '#feedbackStatus'), { text: 'Write a sentence or two first.', error: true });
  await page.click('.feedback-option[data-kind="bug"]');
  assert.deepEqual(await page.$$eval('.feedback-option.active', (o) => o.map((x) => x.dataset.kind)), ['bug']);

  // Not signed in: the back end's own text.
  await page.fill('#feedbackText', 'The list flickers.');
  await page.click('#sendFeedbackBtn');
  await waitFor(async () => (await statusOf(page, '#feedbackStatus')).error, 'the refusal');
  assert.equal(await page.$eval('#feedbackText', (f) => f.value), 'The list flickers.');

  await signIn(host);
  await host.request('backend', { method: 'POST', path: '/v1/feedback', status: 200, body: '{}' });
  await page.click('#sendFeedbackBtn');
  await waitFor(async () => (await text(page, '#feedbackStatus')) === 'Thank you — got it.', 'the thanks');
  assert.equal(await page.$eval('#feedbackText', (f) => f.value), '');
  assert.deepEqual(await page.$$eval('.feedback-option.active', (o) => o.map((x) => x.dataset.kind)), ['bug']);
});

test('updates: the latest version, a newer one declined, an unsigned one refused, and a failed check', async (t) => {
  const { page, host } = await settingsView(t);
  const latest = (version) => host.request('backend', { method: 'GET', path: '/updates/latest.json', status: 200, body: JSON.stringify({ version }) });
  const check = async () => {
    await page.click('#checkUpdatesBtn');
    await waitFor(async () => !(await page.$eval('#checkUpdatesBtn', (b) => b.disabled)) && (await text(page, '#checkUpdatesStatus')) !== 'Checking…', 'the check', 30_000);
    return statusOf(page, '#checkUpdatesStatus');
  };

  await latest('v0.1.93');
  assert.deepEqual(await check(), { text: "You're on the latest version (v0.1.93)", error: false });
  await latest('0.1.9');
  assert.deepEqual(await check(), { text: "You're on the latest version (v0.1.93)", error: false });

  await latest('0.1.100');
  assert.deepEqual(await check(), { text: 'v0.1.100 available — click again to install', error: false });
  assert.deepEqual((await host.state()).dialogs.message, [
    { title: 'Update available', text: 'Update v0.1.100 is available. Install now? Merlisk will restart.', kind: 0, ok_label: 'Update now', cancel_label: 'Later' },
  ]);
  assert.deepEqual((await host.state()).installs, []);

  // Accepted: the package is fetched, but its signature does not verify against the
  // configured key, so nothing is installed and the page says so.
  const { backend_url: backend } = await host.state();
  await host.request('backend', {
    method: 'GET',
    path: '/updates/latest.json',
    status: 200,
    body: JSON.stringify({
      version: '0.1.100',
      platforms: { 'linux-x86_64': { url: `${backend}/pkg/quorbel-0.1.100.exe`, signature: Buffer.from('not a signature').toString('base64') } },
    }),
  });
  await host.request('backend', { method: 'GET', path: '/pkg/quorbel-0.1.100.exe', status: 200, body: 'MZ package bytes' });
  await host.request('dialog', { message: 'Update now' });
  const refused = await check();
  assert.equal(refused.error, true);
  assert.match(refused.text, /^Update couldn't be installed — try again, or download the latest version from https:\/\//);
  assert.deepEqual((await host.state()).installs, []);
  assert.ok((await host.state()).backend_requests.some((r) => r.path === '/pkg/quorbel-0.1.100.exe'), 'the package was fetched');

  await host.request('backend', { method: 'GET', path: '/updates/latest.json', status: 500, body: 'down' });
  const failed = await check();
  assert.equal(failed.error, true);
  assert.match(failed.text, /^Couldn't check for updates right now — try again, or download the latest version from https:\/\//);
});

test('screenshots of Settings, Upload and Logs in both themes', async (t) => {
  const dir = join(BUILD_DIR, 'ui');
  mkdirSync(dir, { recursive: true });
  for (const theme of ['light', 'dark']) {
    const log = Array.from({ length: 40 }, (_, i) => `2026-01-05T10:00:${String(i).padStart(2, '0')}Z INFO merlisk::ipc: step ${i} done`).join('\n');
    const { page } = await settingsView(t, {
      settings: { theme, vocabulary: 'Kubernetes, Ana' },
      files: { 'logs/merlisk.log.2026-01-05': log },
    });
    await page.fill('#feedbackText', 'The list flickers.');
    await page.click('#pttRebind');
    // Tall enough for the whole column of cards, which scrolls inside the main area.
    await page.setViewportSize({ width: 1240, height: 2000 });
    await page.evaluate(() => document.querySelector('.main').scrollTo(0, 0));
    await capture(t, page, join(dir, `settings-${theme}.png`));
    await page.keyboard.press('Escape');
    await page.setViewportSize({ width: 1240, height: 760 });
    await page.click('.nav-item[data-view="upload"]');
    await capture(t, page, join(dir, `upload-${theme}.png`));
    await page.click('.nav-item[data-view="logs"]');
    await waitFor(async () => (await page.textContent('#logsContent')) !== 'Loading…', 'the log');
    await capture(t, page, join(dir, `logs-${theme}.png`));
  }
});

test('Save & Restart saves the controls, then the program restarts', async (t) => {
  const { page, data } = await settingsView(t, { settings: { microphone_id: 'USB Mic' } });
  await page.uncheck('#beepStart');
  await page.click('#saveAndRestart');
  await waitFor(async () => (await text(page, '#saveStatus')) === 'Saved. Restarting…', 'the status');
  const saved = JSON.parse(readFileSync(join(data, 'settings.json'), 'utf8'));
  assert.equal(saved.beep_on_start, false);
  assert.equal(saved.microphone_id, 'USB Mic');
  assert.equal(saved.ai_cleanup, true);
});
