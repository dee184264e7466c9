// The main window's frame: navigation between the views, the sidebar's hotkey card and
// version, and the events the frame routes itself. It imports no view: the entry
// (history.js) registers each view's hooks here and hands the routes what they call; the
// start-up order is in start.js.
import { api } from '../shared/api.js';
import { hotkeyLabel } from './format.js';
import { $, logFailure, viewShown } from './dom.js';
import { listenTo } from './events.js';
import { hotkeys } from './page_state.js';

export const VIEW_KEYS = ['home', 'upload', 'meeting', 'insights', 'mind', 'coach', 'logs', 'settings'];

// View key -> what showing it runs: `enter` at once, then `load` without waiting for
// it, a failure logged as `what`. A view without hooks loads nothing on entry.
const viewHooks = new Map();

export function registerView(key, { enter, load, what }) {
  viewHooks.set(key, { enter, load, what });
}

export function showView(key) {
  for (const button of document.querySelectorAll('.nav-item')) {
    button.classList.toggle('active', button.dataset.view === key);
    if (button.dataset.view === key) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }
  for (const name of VIEW_KEYS) {
    const section = document.querySelector(`.view-${name}`);
    if (section) section.hidden = name !== key;
  }
  // Every view shares the one scrolling area: a view opens at its top, not where the
  // last one was left.
  const main = document.querySelector('.main');
  if (main) main.scrollTop = 0;
  const hooks = viewHooks.get(key);
  if (!hooks) return;
  hooks.enter?.();
  if (hooks.load) Promise.resolve().then(hooks.load).catch(logFailure(hooks.what));
}

export function wireNavigation() {
  for (const button of document.querySelectorAll('.nav-item')) {
    button.addEventListener('click', () => {
      if (VIEW_KEYS.includes(button.dataset.view)) showView(button.dataset.view);
    });
  }
}

// The sidebar's key labels from the page's hotkey pair.
export function showSidebarHotkeys() {
  const ptt = $('sidebarPtt');
  const toggle = $('sidebarToggle');
  if (ptt) ptt.textContent = hotkeyLabel(hotkeys.ptt);
  if (toggle) toggle.textContent = hotkeyLabel(hotkeys.toggle);
}

export function showAppVersion() {
  api.appVersion().then(
    (version) => {
      const label = $('appVersion');
      if (label) label.textContent = `v${version}`;
    },
    () => {},
  );
}

export function routeNavTo() {
  return listenTo('nav-to', (event) => showView(event.payload === 'settings' ? 'settings' : 'home'));
}

export function routeHistoryChanged({ refreshHome }) {
  return listenTo('history-changed', () => {
    refreshHome().catch(() => {});
  });
}

export function routeCoachAndWiki({ coachBadgeUpdate, loadHomeFillers, loadCoach, loadMindMap }) {
  listenTo('coach-updated', () => {
    Promise.resolve().then(coachBadgeUpdate).catch(() => {});
    loadHomeFillers().catch(() => {});
    if (viewShown('coach')) Promise.resolve().then(loadCoach).catch(() => {});
  });
  listenTo('wiki-updated', () => {
    if (viewShown('mind')) Promise.resolve().then(loadMindMap).catch(() => {});
  });
}
