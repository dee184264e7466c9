// Settings: the account, hotkeys, theme, start at log-on, updates, feedback and the
// dictation switches. Every save is a read-modify-write of the stored record: read it
// afresh, replace only the fields the control owns, save the whole record.
import { checkUpdate, messageDialog, relaunch } from '../shared/core.js';
import { api } from '../shared/api.js';
import { hotkeyLabel, captureKey, isNewerVersion, normalizeVersion, autostartText } from './format.js';
import { setStatus, logFailure } from './dom.js';
import { listenTo } from './events.js';
import { hotkeys, applyTheme, storeTheme } from './page_state.js';
import { remoteBindings } from './remote_bindings.js';
import { modifySettings } from './records.js';

const PRODUCT_SITE = 'https://quorbel.app';
const CHECK_FAILED = `Couldn't check for updates right now — try again, or download the latest version from ${PRODUCT_SITE}`;
const INSTALL_FAILED = `Update couldn't be installed — try again, or download the latest version from ${PRODUCT_SITE}`;

const settingsView = {
  capture: null,  // null, 'ptt' or 'toggle'
  feedbackKind: 'idea',
  hotkeyEdits: 0,  // hotkey changes made here; a load read before one must not undo it
  themeEdits: 0,  // themes picked here, likewise
};

// What the view asks of the frame: the hotkey pair shown again wherever the page shows it
// outside these rows. The entry connects it.
const frame = {
  showHotkeys: () => {},
};

export function connectSettings(connected) {
  Object.assign(frame, connected);
}

const checkbox = (id) => document.getElementById(id);

export async function loadSettings() {
  const edits = settingsView.hotkeyEdits;
  const themeEdits = settingsView.themeEdits;
  const settings = await api.getSettings();
  document.getElementById('vocabulary').value = settings.vocabulary ?? '';
  checkbox('beepStart').checked = !!settings.beep_on_start;
  checkbox('beepStop').checked = !!settings.beep_on_stop;
  checkbox('typeFocused').checked = !!settings.type_into_focused_app;
  checkbox('saveHist').checked = !!settings.save_to_history;
  checkbox('aiCleanup').checked = settings.ai_cleanup ?? true;
  try {
    checkbox('autoLaunch').checked = !!(await api.getAutoLaunch());
  } catch (e) {
    console.warn('autolaunch read failed', e);
  }
  if (edits === settingsView.hotkeyEdits) {
    hotkeys.ptt = settings.hotkey_push_to_talk || 'PageUp';
    hotkeys.toggle = settings.hotkey_toggle || 'PageDown';
  }
  // The Meeting view's two controls, when that view has them.
  const language = document.getElementById('meetingLanguage');
  const wanted = settings.meeting_language || 'auto';
  if (language && [...language.options].some((o) => o.value === wanted)) language.value = wanted;
  const autoRecord = document.getElementById('meetingAutoRecord');
  if (autoRecord) autoRecord.checked = settings.auto_record_meetings ?? true;
  if (themeEdits === settingsView.themeEdits) {
    const theme = settings.theme || 'system';
    applyTheme(theme);
    storeTheme(theme);
  }
  showHotkeyLabels();
  frame.showHotkeys();
  await showHotkeyNotice();
  await showRemoteHotkeys();
  await refreshAccount();
}

// What the desktop keeps the hotkeys and the typing from doing (a Wayland session without
// its portals), under the hotkeys; hidden when both reach every window.
async function showHotkeyNotice() {
  const notice = document.getElementById('hotkeyNotice');
  try {
    const text = await api.hotkeyNotice();
    notice.textContent = text ?? '';
    notice.hidden = !text;
  } catch (e) {
    console.warn('hotkey notice read failed', e);
  }
}

// Where no portal binds the hotkeys, the desktop's own bindings that run the remote-control
// command, each with a copy button, and how far the typing reaches.
async function showRemoteHotkeys() {
  const box = document.getElementById('remoteHotkeys');
  try {
    const remote = await api.remoteHotkeys();
    const bindings = remoteBindings(remote);
    box.hidden = !bindings;
    if (!bindings) return;
    document.getElementById('remoteHotkeysIntro').textContent = bindings.intro;
    document.getElementById('remoteHotkeysTyping').textContent = `Typing: ${remote.typing}.`;
    const list = document.getElementById('remoteHotkeysLines');
    list.replaceChildren(...bindings.lines.map((line) => {
      const item = document.createElement('li');
      const code = document.createElement('code');
      code.textContent = line;
      const copy = document.createElement('button');
      copy.type = 'button';
      copy.className = 'btn';
      copy.textContent = 'Copy';
      copy.addEventListener('click', () => api.copyToClipboard(line).catch((e) => console.warn('copy failed', e)));
      item.append(code, copy);
      return item;
    }));
  } catch (e) {
    box.hidden = true;
    console.warn('remote hotkeys read failed', e);
  }
}

function showHotkeyLabels() {
  document.getElementById('pttKbd').textContent = hotkeyLabel(hotkeys.ptt);
  document.getElementById('toggleKbd').textContent = hotkeyLabel(hotkeys.toggle);
}

export async function refreshAccount() {
  const signedOut = document.getElementById('accountSignedOut');
  const signedIn = document.getElementById('accountSignedIn');
  let email = null;
  try {
    email = await api.authStatus();
  } catch (e) {
    console.error('auth status failed', e);
    email = null;
  }
  signedOut.hidden = !!email;
  signedIn.hidden = !email;
  if (email) {
    document.getElementById('accountEmailLabel').textContent = email;
    document.getElementById('acctAvatar').textContent = email.charAt(0).toUpperCase();
  }
}

async function signInOrUp(mode) {
  const email = document.getElementById('accountEmail').value.trim();
  const passwordField = document.getElementById('accountPassword');
  const password = passwordField.value;
  if (!email || !password) {
    setStatus('accountStatus', 'Enter email and password', true);
    return;
  }
  if (mode === 'signup' && password.length < 8) {
    setStatus('accountStatus', 'Pick a password with at least 8 characters', true);
    return;
  }
  const buttons = [document.getElementById('signInBtn'), document.getElementById('createAccountBtn')];
  for (const b of buttons) b.disabled = true;
  setStatus('accountStatus', mode === 'signup' ? 'Creating account…' : 'Signing in…');
  try {
    await (mode === 'signup' ? api.signup(email, password) : api.login(email, password));
    passwordField.value = '';
    setStatus('accountStatus', '');
    await refreshAccount();
  } catch (e) {
    setStatus('accountStatus', String(e), true);
  } finally {
    for (const b of buttons) b.disabled = false;
  }
}

async function signInWithGoogle() {
  const button = document.getElementById('googleSignInBtn');
  button.disabled = true;
  setStatus('accountStatus', 'Finish signing in with Google in your browser…');
  try {
    await api.loginWithGoogle();
    setStatus('accountStatus', '');
    await refreshAccount();
  } catch (e) {
    setStatus('accountStatus', String(e), true);
  } finally {
    button.disabled = false;
  }
}

async function signOut() {
  try {
    await api.logout();
    setStatus('accountStatusIn', '');
    await refreshAccount();
  } catch (e) {
    setStatus('accountStatusIn', String(e), true);
  }
}

export function wireAccountAndFeedback() {
  // "Sign in" is the form's submit button: a click on it and Enter in either field both
  // submit, and neither does while it is disabled by a sign-in under way. The addresses
  // are the sign-in service's to judge, so the browser's own checks stay off (novalidate).
  document.getElementById('accountSignedOut').addEventListener('submit', (e) => {
    e.preventDefault();
    signInOrUp('login');
  });
  document.getElementById('createAccountBtn').addEventListener('click', () => signInOrUp('signup'));
  document.getElementById('googleSignInBtn').addEventListener('click', signInWithGoogle);
  document.getElementById('signOutBtn').addEventListener('click', signOut);
  // The program ended a session the sign-in service refused: the signed-out form shows.
  listenTo('auth-changed', () => {
    refreshAccount().catch(logFailure('account refresh'));
  });

  const kinds = document.getElementById('feedbackKind');
  kinds.addEventListener('click', (e) => {
    const option = e.target.closest('.feedback-option');
    if (!option || !kinds.contains(option)) return;
    settingsView.feedbackKind = option.dataset.kind || 'other';
    for (const o of kinds.querySelectorAll('.feedback-option')) {
      o.classList.toggle('active', o === option);
      o.setAttribute('aria-pressed', String(o === option));
    }
  });
  document.getElementById('sendFeedbackBtn').addEventListener('click', sendFeedback);
}

async function sendFeedback() {
  const area = document.getElementById('feedbackText');
  const text = area.value.trim();
  if (text.length < 5) {
    setStatus('feedbackStatus', 'Write a sentence or two first.', true);
    return;
  }
  const button = document.getElementById('sendFeedbackBtn');
  button.disabled = true;
  setStatus('feedbackStatus', 'Sending…');
  try {
    await api.sendFeedback(settingsView.feedbackKind, text);
    area.value = '';
    setStatus('feedbackStatus', 'Thank you — got it.');
  } catch (e) {
    setStatus('feedbackStatus', String(e), true);
  } finally {
    button.disabled = false;
  }
}

const CAPTURE_ROWS = {
  ptt: { kbd: 'pttKbd', button: 'pttRebind', name: 'Push-to-talk' },
  toggle: { kbd: 'toggleKbd', button: 'toggleRebind', name: 'Toggle' },
};

function hotkeyRowsAtRest() {
  for (const [row, ids] of Object.entries(CAPTURE_ROWS)) {
    const button = document.getElementById(ids.button);
    button.classList.remove('active');
    button.textContent = 'Change';
    const kbd = document.getElementById(ids.kbd);
    kbd.classList.remove('capturing');
    kbd.textContent = hotkeyLabel(hotkeys[row]);
  }
}

export function startHotkeyCapture(row) {
  settingsView.capture = row;
  hotkeyRowsAtRest();
  const ids = CAPTURE_ROWS[row];
  const button = document.getElementById(ids.button);
  button.classList.add('active');
  button.textContent = 'Press a key…';
  const kbd = document.getElementById(ids.kbd);
  kbd.classList.add('capturing');
  kbd.textContent = '…';
}

export function finishHotkeyCapture(combo) {
  const target = settingsView.capture;
  settingsView.capture = null;
  hotkeyRowsAtRest();
  if (!target || !combo) return;
  settingsView.hotkeyEdits += 1;
  hotkeys[target] = combo;
  const label = hotkeyLabel(combo);
  document.getElementById(CAPTURE_ROWS[target].kbd).textContent = label;
  frame.showHotkeys();
  const { ptt, toggle } = hotkeys;
  modifySettings((s) => {
    s.hotkey_push_to_talk = ptt;
    s.hotkey_toggle = toggle;
  }).then(
    () => setStatus('saveStatus', `${CAPTURE_ROWS[target].name} → ${label} (active)`),
    (e) => console.error('hotkey auto-save failed', e),
  );
}

function resetHotkeys() {
  settingsView.hotkeyEdits += 1;
  hotkeys.ptt = 'PageUp';
  hotkeys.toggle = 'PageDown';
  // A running capture goes on; only the labels change.
  showHotkeyLabels();
  frame.showHotkeys();
  modifySettings((s) => {
    s.hotkey_push_to_talk = 'PageUp';
    s.hotkey_toggle = 'PageDown';
  }).then(
    () => setStatus('saveStatus', `Hotkeys reset to ${hotkeyLabel('PageUp')} / ${hotkeyLabel('PageDown')}`),
    (e) => console.error('hotkey auto-save failed', e),
  );
}

// Capture keys: every key-down is consumed while a row captures.
export function wireHotkeyCapture() {
  window.addEventListener('keydown', (e) => {
    if (!settingsView.capture) return;
    e.preventDefault();
    e.stopPropagation();
    const meaning = captureKey(e);
    if (meaning.cancel) finishHotkeyCapture(null);
    else if (meaning.combo) finishHotkeyCapture(meaning.combo);
  }, true);
}

// One page-wide click listener for the Change, Reset and update buttons.
export function wireSettingsClicks() {
  document.addEventListener('click', (e) => {
    const id = e.target.closest?.('button')?.id;
    if (id === 'pttRebind') startHotkeyCapture('ptt');
    else if (id === 'toggleRebind') startHotkeyCapture('toggle');
    else if (id === 'resetHotkeys') resetHotkeys();
    else if (id === 'checkUpdatesBtn') checkForUpdates();
  });
}

export function wireAppearancePicker() {
  const picker = document.getElementById('themePicker');
  picker.addEventListener('click', (e) => {
    const option = e.target.closest('.theme-option');
    if (!option || !picker.contains(option)) return;
    const theme = option.dataset.theme;
    settingsView.themeEdits += 1;
    applyTheme(theme);
    storeTheme(theme);
    modifySettings((s) => {
      s.theme = theme;
    }).catch((err) => console.error('save theme failed', err));
  });
}

export function wireAutostart() {
  const text = document.getElementById('autoLaunchText');
  if (text) text.textContent = autostartText();
  document.addEventListener('change', (e) => {
    if (e.target.id !== 'autoLaunch') return;
    const box = e.target;
    api.setAutoLaunch(box.checked).catch((err) => {
      console.error('autolaunch toggle failed', err);
      box.checked = !box.checked;
    });
  });
}

function controlsInto(s) {
  s.vocabulary = document.getElementById('vocabulary').value;
  s.beep_on_start = checkbox('beepStart').checked;
  s.beep_on_stop = checkbox('beepStop').checked;
  s.type_into_focused_app = checkbox('typeFocused').checked;
  s.save_to_history = checkbox('saveHist').checked;
  s.ai_cleanup = checkbox('aiCleanup').checked;
  s.hotkey_push_to_talk = hotkeys.ptt;
  s.hotkey_toggle = hotkeys.toggle;
}

export function wireSaveButtons() {
  document.getElementById('saveSettings').addEventListener('click', async () => {
    try {
      await modifySettings(controlsInto);
      setStatus('saveStatus', 'Saved. Hotkey changes apply immediately.');
    } catch (e) {
      setStatus('saveStatus', `Error: ${e}`, true);
    }
  });
  document.getElementById('saveAndRestart').addEventListener('click', async () => {
    try {
      await modifySettings(controlsInto);
      setStatus('saveStatus', 'Saved. Restarting…');
      await api.restartApp();
    } catch (e) {
      setStatus('saveStatus', `Error: ${e}`, true);
    }
  });
}

async function checkForUpdates() {
  const button = document.getElementById('checkUpdatesBtn');
  button.disabled = true;
  setStatus('checkUpdatesStatus', 'Checking…');
  try {
    let current;
    try {
      current = normalizeVersion(await api.appVersion());
    } catch {
      setStatus('checkUpdatesStatus', INSTALL_FAILED, true);
      return;
    }
    let latest = '';
    try {
      latest = normalizeVersion(await api.fetchLatestVersion());
    } catch {
      latest = '';
    }
    if (!latest) {
      setStatus('checkUpdatesStatus', CHECK_FAILED, true);
      return;
    }
    if (!isNewerVersion(latest, current)) {
      setStatus('checkUpdatesStatus', `You're on the latest version (v${current})`);
      return;
    }
    try {
      const answer = await messageDialog(`Update v${latest} is available. Install now? Merlisk will restart.`, {
        title: 'Update available',
        kind: 'info',
        okLabel: 'Update now',
        cancelLabel: 'Later',
      });
      if (answer !== 'Update now') {
        setStatus('checkUpdatesStatus', `v${latest} available — click again to install`);
        return;
      }
      setStatus('checkUpdatesStatus', `Downloading v${latest}…`);
      // The updater installs only a package whose signature verifies against the
      // configured key.
      const update = await checkUpdate();
      if (!update) {
        setStatus('checkUpdatesStatus', `You're on the latest version (v${latest})`);
        return;
      }
      await update.downloadAndInstall(() => {});
      setStatus('checkUpdatesStatus', 'Installed. Restarting…');
      await relaunch();
    } catch {
      setStatus('checkUpdatesStatus', INSTALL_FAILED, true);
    }
  } finally {
    button.disabled = false;
  }
}
