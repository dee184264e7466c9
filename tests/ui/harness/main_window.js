// The main window against the page host, with a data folder the test fills first
// (history.json, settings.json), and the small waits its tests share.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { openWindow } from './browser.js';
import { waitFor } from './deadline.js';
import { startHost } from './page_host.js';

// A history.json holding `entries` (newest first) and, when given, stored totals.
export function historyFile(entries, totals = {}) {
  return {
    next_id: entries.reduce((m, e) => Math.max(m, e.id), 0) + 1,
    entries,
    total_success_count: totals.count ?? 0,
    total_words: totals.words ?? 0,
    total_duration_ms: totals.duration_ms ?? 0,
    daily: {},
  };
}

// A settings.json: the fields every file must have, then `fields`.
export function settingsFile(fields = {}) {
  return {
    hotkey_push_to_talk: 'PageUp',
    hotkey_toggle: 'PageDown',
    vocabulary: '',
    beep_on_start: true,
    beep_on_stop: true,
    type_into_focused_app: true,
    save_to_history: true,
    ...fields,
  };
}

// `count` error-free entries a minute apart, newest first, ending at `newest` (ms).
export function entries(count, { newest = Date.now(), text = (i) => `Entry number ${i}` } = {}) {
  return Array.from({ length: count }, (_, k) => {
    const id = count - k;
    return {
      id,
      timestamp_unix_ms: newest - k * 60_000,
      duration_ms: 5_400,
      word_count: 3,
      text: text(id),
    };
  });
}

export { waitFor, settled, deadline, capture } from './deadline.js';

// Opens history.html as the "history" window over a fresh data folder holding the
// given files (`settings`: the fields beside the required ones); `hostEnv` adds to the
// host's environment. Ready once the page has registered its start-up listeners.
export async function mainWindow(t, browser, { history, settings, files = {}, beforeGoto, hostEnv = {} } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'quorbel-ui-'));
  const data = join(root, 'roaming', 'com.merlisk.app');
  mkdirSync(data, { recursive: true });
  mkdirSync(join(root, 'local'), { recursive: true });
  if (history) writeFileSync(join(data, 'history.json'), JSON.stringify(history));
  if (settings) writeFileSync(join(data, 'settings.json'), JSON.stringify(settingsFile(settings)));
  for (const [name, body] of Object.entries(files)) {
    mkdirSync(dirname(join(data, name)), { recursive: true });
    writeFileSync(join(data, name), body);
  }
  const host = startHost({ env: { ...hostEnv, APPDATA: join(root, 'roaming'), LOCALAPPDATA: join(root, 'local') } });
  const win = await openWindow(browser, host, {
    label: 'history',
    path: '/history.html',
    width: 1240,
    height: 760,
    beforeGoto,
  });
  t.after(async () => {
    await win.context.close();
    await host.close();
    rmSync(root, { recursive: true, force: true });
  });
  await waitFor(() => win.ready(), 'the page to say its start-up listeners are in place');
  return { host, data, ...win };
}

// Signs the page host's back end in through its fake sign-in service as `email`.
export async function signIn(host, email = 'ana@example.com') {
  const token = { access_token: 'test-access', refresh_token: 'test-refresh', expires_in: 3600, user: { email } };
  await host.request('backend', { method: 'POST', path: '/auth/v1/token', status: 200, body: JSON.stringify(token) });
  const r = await host.invoke('cmd_login', { email, password: 'correct horse' }, 'http://quorbel.localhost', 'history');
  if (!r.ok) throw new Error(`sign-in failed: ${r.error}`);
}

// Runs one of the program's commands as the main window would.
export async function command(host, cmd, args = {}) {
  const r = await host.invoke(cmd, args, 'http://quorbel.localhost', 'history');
  if (!r.ok) throw new Error(`${cmd}: ${r.error}`);
  return r.result;
}
