// Home: greeting, lifetime statistics, the day-grouped history list with search,
// paging, copy, resend and day summaries, and the filler-word card.
import { api } from '../shared/api.js';
import { formatTotalWords, formatTalkTime, formatEntryDuration, formatFillerRate, dayKey, dayLabel, greetingFor, homeStats, rebuildKey, hotkeyLabel, showMoreLabel, isFailedEntry, entryTime, truncate, daySummaryParts, fillerRate, fillerTrend } from './format.js';
import { el, copyText, showToast } from './dom.js';
import { hotkeys } from './page_state.js';
import { readHistory } from './records.js';

const HOME_PAGE = 20;
const home = {
  pageSize: HOME_PAGE,
  expanded: new Set(),
  lastKey: '',
  lastQuery: null,
  started: 0,  // refreshes started; only the newest may draw the list
};

// What a Home refresh runs of the other views, in its order: the seen achievements
// (read once), the coach's word base, badge and automatic analysis, then the unlock check
// with its toasts. The entry connects them; unconnected, the refresh draws Home alone.
const peers = {
  seenSetStart: async () => {},
  coachBaseUpdate: () => {},
  coachBadgeUpdate: () => {},
  coachAutoAnalysis: async () => {},
  unlockCheck: async () => {},
};

export function connectHome(connected) {
  Object.assign(peers, connected);
}

export function setGreeting() {
  const greeting = document.getElementById('greeting');
  if (greeting) greeting.textContent = greetingFor(new Date().getHours());
}

export async function refreshHome() {
  const ticket = ++home.started;
  const query = (document.getElementById('search')?.value ?? '').trim();
  const { list, totals } = await readHistory();
  await peers.seenSetStart(list, totals);

  const stats = homeStats(list, totals);
  peers.coachBaseUpdate(stats.words);
  peers.coachBadgeUpdate(stats.words);
  Promise.resolve().then(() => peers.coachAutoAnalysis(stats.words)).catch(() => {});

  document.getElementById('statWords').textContent = formatTotalWords(stats.words);
  document.getElementById('statWpm').textContent = String(stats.wpm);
  document.getElementById('statTime').textContent = formatTalkTime(stats.duration);

  await peers.unlockCheck(list, totals);

  let shown;
  let remainder = 0;
  if (query) {
    shown = await api.historySearch(query);
  } else {
    shown = list.slice(0, home.pageSize);
    remainder = list.length - shown.length;
  }
  const key = rebuildKey(shown, remainder);
  if (ticket !== home.started) return;
  if (key === home.lastKey && query === home.lastQuery) return;
  home.lastKey = key;
  home.lastQuery = query;
  renderHomeList(shown, remainder);
}

function emptyState() {
  const box = el('div', 'empty-state');
  box.append(el('div', 'empty-emoji', '🎙️'), el('div', 'empty-title', 'No transcripts yet'));
  const hint = el('p', 'empty-hint');
  hint.append('Tap ', el('kbd', 'kbd empty-toggle', hotkeyLabel(hotkeys.toggle)), ' or hold ',
    el('kbd', 'kbd empty-ptt', hotkeyLabel(hotkeys.ptt)), ' and start talking.');
  box.append(hint);
  return box;
}

// The empty list is not redrawn when only the hotkeys change (its rebuild key stays
// the same), so a changed pair is written into the shown empty state directly.
export function showEmptyStateHotkeys() {
  const toggle = document.querySelector('#list .empty-toggle');
  const ptt = document.querySelector('#list .empty-ptt');
  if (toggle) toggle.textContent = hotkeyLabel(hotkeys.toggle);
  if (ptt) ptt.textContent = hotkeyLabel(hotkeys.ptt);
}

function renderHomeList(entries, remainder) {
  const list = document.getElementById('list');
  list.replaceChildren();
  if (entries.length === 0) {
    list.append(emptyState());
    return;
  }
  const now = new Date();
  let previousLabel = null;
  for (const entry of entries) {
    const when = new Date(Number(entry.timestamp_unix_ms) || 0);
    const label = dayLabel(when, now);
    if (label !== previousLabel) {
      previousLabel = label;
      const day = dayKey(when);
      const header = el('div', 'day-header');
      const summarize = el('button', 'day-summarize', 'Summarize');
      summarize.type = 'button';
      summarize.dataset.day = day;
      summarize.setAttribute('aria-expanded', 'false');
      header.append(el('span', 'day-label', label), summarize);
      const box = el('div', 'day-summary');
      box.dataset.day = day;
      box.setAttribute('aria-live', 'polite');
      box.hidden = true;
      list.append(header, box);
    }
    list.append(entryRow(entry, when));
  }
  if (remainder > 0) {
    const more = el('button', 'show-more', showMoreLabel(remainder));
    more.type = 'button';
    more.addEventListener('click', () => {
      home.pageSize += HOME_PAGE;
      home.lastKey = '';
      refreshHome().catch((e) => console.error('home refresh', e));
    });
    list.append(more);
  }
}

function entryRow(entry, when) {
  const failed = isFailedEntry(entry);
  const row = el('div', failed ? 'entry failed' : 'entry');
  row.dataset.id = String(entry.id);
  if (home.expanded.has(entry.id)) row.classList.add('expanded');

  const time = el('div', 'entry-time');
  time.append(el('span', 'entry-clock', entryTime(when)));
  if (failed) time.append(el('span', 'error-badge', 'Error'));

  const body = el('div', 'entry-body');
  // The text is the keyboard's handle on the row: Enter or Space expands it as a click
  // on the row does, and its focus shows the row's actions.
  const text = el('div', 'entry-text', failed ? entry.error : entry.text);
  text.tabIndex = 0;
  text.setAttribute('role', 'button');
  text.setAttribute('aria-expanded', String(home.expanded.has(entry.id)));
  body.append(text);
  if (!failed) {
    body.append(el('div', 'entry-meta', `${formatEntryDuration(entry.duration_ms)} · ${entry.word_count} words`));
  }

  const actions = el('div', 'entry-actions');
  const copy = el('button', 'entry-action', 'Copy');
  copy.type = 'button';
  copy.addEventListener('click', () => {
    copyText(failed ? entry.error : entry.text);
  });
  actions.append(copy);
  if (failed) {
    const resend = el('button', 'entry-action', 'Resend');
    resend.type = 'button';
    resend.addEventListener('click', () => resendEntry(resend, entry.id));
    actions.append(resend);
  }

  row.append(time, body, actions);
  const toggle = () => {
    const expanded = row.classList.toggle('expanded');
    if (expanded) home.expanded.add(entry.id);
    else home.expanded.delete(entry.id);
    text.setAttribute('aria-expanded', String(expanded));
  };
  row.addEventListener('click', (e) => {
    if (e.target.closest('button')) return;
    if (String(window.getSelection?.() ?? '') !== '') return;
    toggle();
  });
  text.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    toggle();
  });
  return row;
}

async function resendEntry(button, id) {
  button.disabled = true;
  button.textContent = 'Resending…';
  try {
    await api.retryTranscription(id);
    showToast('Transcript recovered', 'mic');
  } catch (e) {
    button.disabled = false;
    button.textContent = 'Resend';
    showToast(truncate(e ?? 'resend failed', 80), 'flame');
  }
}

export function wireHomeSearch() {
  const search = document.getElementById('search');
  search?.addEventListener('input', () => {
    if (search.value.trim() === '') home.pageSize = HOME_PAGE;
    refreshHome().catch((e) => console.error('home refresh', e));
  });
}

export function renderDaySummary(box, text) {
  box.replaceChildren();
  const { paragraph, bullets } = daySummaryParts(text);
  if (paragraph) box.append(el('p', 'summary-text', paragraph));
  if (bullets.length) {
    const ul = el('ul', 'summary-bullets');
    for (const b of bullets) ul.append(el('li', '', b));
    box.append(ul);
  }
}

export function wireDaySummaries() {
  document.addEventListener('click', (e) => {
    const button = e.target.closest?.('.day-summarize');
    if (!button) return;
    const day = button.dataset.day;
    const box = [...document.querySelectorAll('#list .day-summary')].find((b) => b.dataset.day === day);
    if (!box) return;
    if (box.dataset.loaded === 'true') {
      box.hidden = !box.hidden;
      button.setAttribute('aria-expanded', String(!box.hidden));
      return;
    }
    box.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    box.classList.remove('error');
    box.textContent = 'Summarizing…';
    api.summarizeDay(day).then(
      (summary) => {
        renderDaySummary(box, summary?.text ?? '');
        box.dataset.loaded = 'true';
      },
      (err) => {
        box.classList.add('error');
        box.textContent = `Failed: ${err}`;
      },
    );
  });
}

export async function loadHomeFillers() {
  let timeline;
  try {
    timeline = await api.fillerTimeline();
  } catch {
    return;
  }
  if (!Array.isArray(timeline) || timeline.length === 0) return;
  const latest = timeline[timeline.length - 1];
  const previous = timeline.length > 1 ? timeline[timeline.length - 2] : null;
  document.getElementById('homeFillerScope').textContent = 'per 1,000 words';
  const list = document.getElementById('homeFillerList');
  list.replaceChildren();
  const words = Number(latest.words) || 0;
  for (const { word, count } of (latest.counts ?? []).slice(0, 6)) {
    const item = el('li', 'filler-item');
    const rate = fillerRate(latest, word);
    const value = el('span', 'filler-rate', formatFillerRate(rate));
    value.title = `${count} in ${words.toLocaleString()} words`;
    item.append(el('span', 'filler-word', word), value);
    const trend = previous ? fillerTrend(rate, fillerRate(previous, word)) : null;
    if (trend) {
      const mark = el('span', `filler-trend trend-${trend.kind}`, trend.text);
      mark.title = trend.title;
      item.append(mark);
    }
    list.append(item);
  }
}
