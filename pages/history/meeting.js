// Meeting: recording, the live transcript, the suggestion banner and the stored
// meetings with their notes. The view keeps display state only; every stored thing is
// read afresh through the commands. Speaker names, captions, window titles and notes
// come from outside: they reach the page as text nodes only, never as markup.
import { api } from '../shared/api.js';
import { truncate } from './format.js';
import { $, el, copyText } from './dom.js';
import { listenTo } from './events.js';
import { modifySettings } from './records.js';

// The companion extension's listing in the browser's extension store.
const MEETING_EXTENSION_URL = 'https://chromewebstore.google.com/search/Quorbel';

const MEETING_LISTENING = 'Listening… text appears as people talk.';
const MEETING_NOTES_LABEL = 'Meeting ended — writing your notes…';
const MEETING_SPEAKERS_LABEL = 'Meeting ended — figuring out who said what…';

const meetingView = {
  sub: 'idle',
  live: [],        // the last segment list of the running meeting
  current: null,   // the Meeting shown in detail
  clockStart: 0,
  timer: null,     // the clock runs exactly while this is set
  listTicket: 0,   // list loads started; only the newest may draw
};

// What the view asks of the frame; the entry connects it.
const frame = {
  showView: () => {},
};

export function connectMeeting(connected) {
  Object.assign(frame, connected);
}

// ---- pure helpers (no DOM) ----

// m:ss from milliseconds; minutes are not capped and there are no hours.
export function meetingClock(ms) {
  const s = Math.floor((Number(ms) || 0) / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export function meetingDuration(ms) {
  const m = Math.round((Number(ms) || 0) / 60000);
  return m < 1 ? '<1 min' : `${m} min`;
}

export function meetingStartText(ms, locale) {
  return new Date(Number(ms) || 0).toLocaleString(locale, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
}

// The stored name of a speaker, or '' (only the map's own text entries count).
function storedSpeakerName(id, names) {
  if (!names || typeof names !== 'object' || !Object.hasOwn(names, id)) return '';
  return typeof names[id] === 'string' ? names[id] : '';
}

export function meetingSpeakerLabel(id, names) {
  const speaker = String(id ?? '');
  const name = storedSpeakerName(speaker, names).trim();
  if (name) return name;
  if (speaker === 'you') return 'You';
  if (speaker === 'others') return 'Others';
  if (/^s[0-9]+$/.test(speaker)) return `Speaker ${speaker.slice(1)}`;
  return speaker;
}

// The colour class depends on the id only, so a named speaker keeps its colour and a
// caption name has the same colour in every meeting.
export function meetingSpeakerClass(id) {
  const speaker = String(id ?? '');
  if (speaker === 'you') return 'mseg-you';
  if (speaker === 'others') return 'mseg-others';
  if (/^s[0-9]+$/.test(speaker)) {
    const n = BigInt(speaker.slice(1));  // digits of any length
    if (n >= 1n) return `mseg-p${Number((n - 1n) % 4n) + 1}`;
  }
  let h = 0;
  for (const ch of speaker) h = (Math.imul(h, 31) + ch.charCodeAt(0)) | 0;
  return `mseg-p${(Math.abs(h) % 4) + 1}`;
}

export function meetingTranscriptText(segments, names) {
  return (segments ?? [])
    .map((s) => `[${meetingClock(s.t_ms)}] ${meetingSpeakerLabel(s.speaker, names)}: ${String(s.text ?? '')}`)
    .join('\n');
}

export function meetingNotesText(notes) {
  const lines = [String(notes.title ?? ''), '', `TL;DR: ${String(notes.tldr ?? '')}`, '', String(notes.summary ?? ''), ''];
  for (const topic of notes.key_topics ?? []) {
    lines.push(`## ${String(topic.heading ?? '')}`);
    for (const point of topic.points ?? []) lines.push(`- ${String(point)}`);
    lines.push('');
  }
  const items = notes.action_items ?? [];
  if (items.length > 0) {
    lines.push('## Action items');
    for (const item of items) lines.push(`- [ ] ${String(item)}`);
  }
  return lines.join('\n');
}

// The meta line of a row of the meeting list.
export function meetingRowMeta(summary, locale) {
  const parts = [meetingStartText(summary.started_at_ms, locale), meetingDuration(summary.duration_ms)];
  const k = Number(summary.action_items) || 0;
  if (k > 0) parts.push(k === 1 ? '1 action item' : `${k} action items`);
  if (!summary.has_notes) parts.push('no notes');
  return parts.join(' · ');
}

export function meetingDetailMeta(meeting, locale) {
  const n = (meeting.segments ?? []).length;
  return `${meetingStartText(meeting.started_at_ms, locale)} · ${meetingDuration(meeting.duration_ms)} · ${n} segments`;
}

export function meetingTitle(notes) {
  const title = notes && typeof notes.title === 'string' ? notes.title : '';
  return title.trim() ? title : 'Untitled meeting';
}

// What a status payload shows as the recording panel's label, and its effects.
export function meetingStatusEffect(payload) {
  const text = String(payload ?? '');
  let label = text;
  let kind = 'plain';
  if (text === 'notes') {
    label = MEETING_NOTES_LABEL;
    kind = 'processing';
  } else if (text === 'speakers') {
    label = MEETING_SPEAKERS_LABEL;
    kind = 'processing';
  } else if (text === 'stopped') {
    label = null;
    kind = 'stopped';
  } else if (text.startsWith('recording')) {
    kind = 'recording';
  }
  const alert = /error|needed|unavailable/i.test(text);
  return { label, kind, alert };
}

// ---- the view ----

function enterMeetingSub(sub) {
  meetingView.sub = sub;
  $('meetingIdle').hidden = sub !== 'idle';
  $('meetingSession').hidden = sub !== 'session';
  $('meetingDetail').hidden = sub !== 'detail';
  if (sub === 'idle') {
    meetingView.current = null;
    loadMeetingList().catch((e) => console.error('meeting list failed', e));
  }
}

function setMeetingStatus(text, isError) {
  const status = $('meetingStatus');
  status.textContent = truncate(text, 240);
  status.classList.toggle('error', !!isError);
}

function setSessionLabel(text) {
  $('msessionState').textContent = truncate(text, 240);
}

function meetingPlaceholder(area, text) {
  area.replaceChildren(el('div', 'meeting-empty', text));
}

function startMeetingClock() {
  $('meetingNavDot').hidden = false;
  meetingView.clockStart = Date.now();
  $('msessionTimer').textContent = '0:00';
  if (meetingView.timer !== null) clearInterval(meetingView.timer);
  meetingView.timer = setInterval(() => {
    $('msessionTimer').textContent = meetingClock(Date.now() - meetingView.clockStart);
  }, 1000);
  setSessionLabel('Recording');
  const stop = $('msessionStop');
  stop.disabled = false;
  stop.textContent = 'End meeting';
  $('meetingSession').classList.remove('msession-processing');
}

function stopMeetingClock() {
  $('meetingNavDot').hidden = true;
  if (meetingView.timer !== null) clearInterval(meetingView.timer);
  meetingView.timer = null;
}

function showProcessingLook() {
  $('meetingSession').classList.add('msession-processing');
  const stop = $('msessionStop');
  stop.disabled = true;
  stop.textContent = 'Ending…';
}

// A new meeting's recording panel: an empty live list and the listening line.
function resetLiveTranscript() {
  meetingView.live = [];
  meetingPlaceholder($('meetingTranscript'), MEETING_LISTENING);
}

function hideMeetingSuggestion() {
  $('meetingSuggest').hidden = true;
}

function showMeetingSuggestion(title) {
  $('meetingSuggestTitle').textContent = title;
  $('meetingSuggest').hidden = false;
  frame.showView('meeting');
}

async function startMeetingFromView(button) {
  resetLiveTranscript();
  setMeetingStatus('', false);
  if (button) button.disabled = true;
  const language = $('meetingLanguage').value;
  try {
    await api.startMeeting(language || undefined);
    startMeetingClock();
    enterMeetingSub('session');
    hideMeetingSuggestion();
  } catch (e) {
    setMeetingStatus(String(e ?? 'could not start the meeting'), true);
  } finally {
    if (button) button.disabled = false;
  }
}

async function endMeetingFromView() {
  const stop = $('msessionStop');
  stop.disabled = true;
  stop.textContent = 'Ending…';
  try {
    await api.stopMeeting();
    stopMeetingClock();
    setSessionLabel(MEETING_NOTES_LABEL);
    $('meetingSession').classList.add('msession-processing');
  } catch (e) {
    stop.disabled = false;
    stop.textContent = 'End meeting';
    setSessionLabel(String(e ?? 'could not end the meeting'));
  }
}

// One row per segment; `rename` (detail only) makes the labels of separated speakers
// and caption names clickable.
function renderMeetingRows(area, segments, names, rename) {
  if (!segments || segments.length === 0) {
    meetingPlaceholder(area, 'No speech captured yet.');
    return;
  }
  const rows = document.createDocumentFragment();
  for (const segment of segments) {
    const speaker = String(segment.speaker ?? '');
    const row = el('div', `mseg ${meetingSpeakerClass(speaker)}`);
    const head = el('div', 'mseg-head');
    const renames = rename && speaker !== 'you' && speaker !== 'others';
    // A renamable label is a button, so the keyboard reaches it too.
    const who = el(renames ? 'button' : 'span', 'mseg-who', meetingSpeakerLabel(speaker, names));
    if (renames) {
      who.type = 'button';
      who.classList.add('mseg-rename');
      who.title = 'Click to name this speaker';
      who.addEventListener('click', () => rename(speaker));
    }
    head.append(who, el('span', 'mseg-time', meetingClock(segment.t_ms)));
    row.append(head, el('div', 'mseg-text', String(segment.text ?? '')));
    rows.append(row);
  }
  area.replaceChildren(rows);
}

function drawLiveTranscript() {
  const area = $('meetingTranscript');
  renderMeetingRows(area, meetingView.live, null, null);
  area.scrollTop = area.scrollHeight;
}

async function loadMeetingList() {
  const ticket = ++meetingView.listTicket;
  const summaries = await api.listMeetings();
  if (ticket !== meetingView.listTicket) return;
  const list = $('meetingList');
  if (!Array.isArray(summaries) || summaries.length === 0) {
    list.replaceChildren(el('div', 'meeting-empty', 'No meetings yet — your recorded meetings, notes, and action items will collect here.'));
    return;
  }
  const rows = document.createDocumentFragment();
  for (const summary of summaries) {
    const row = el('button', 'meeting-row');
    row.type = 'button';
    const text = el('div', 'meeting-row-text');
    text.append(el('div', 'meeting-row-title', String(summary.title ?? '')), el('div', 'meeting-row-meta', meetingRowMeta(summary)));
    const mark = el('span', 'meeting-row-mark', '›');
    mark.setAttribute('aria-hidden', 'true');
    row.append(text, mark);
    row.addEventListener('click', () => {
      openMeeting(summary.id).then((shown) => {
        // The row went with the list: the focus moves on to the meeting's title.
        if (shown && (document.activeElement === row || document.activeElement === document.body)) $('mdTitle').focus();
      });
    });
    rows.append(row);
  }
  list.replaceChildren(rows);
}

// True when the meeting loaded and is shown.
async function openMeeting(id) {
  let loaded;
  try {
    loaded = await api.getMeeting(id);
  } catch (e) {
    console.error('open meeting failed', e);
    return false;
  }
  meetingView.current = loaded;
  renderMeetingDetail();
  enterMeetingSub('detail');
  return true;
}

function notesBlock(heading) {
  const block = el('div', 'md-block');
  block.append(el('div', 'md-heading', heading));
  return block;
}

function bulletList(items) {
  const list = el('ul', 'md-bullets');
  for (const item of items) list.append(el('li', '', String(item)));
  return list;
}

function renderMeetingNotes(area, meeting) {
  const notes = meeting.notes;
  if (!notes) {
    const note = el('div', 'meeting-empty md-notes-missing',
      meeting.notes_error ? `Notes couldn't be generated: ${meeting.notes_error}` : 'No notes for this meeting yet.');
    const generate = el('button', 'btn primary md-generate', 'Generate notes');
    generate.type = 'button';
    generate.addEventListener('click', () => generateMeetingNotes(meeting.id, generate, note));
    area.replaceChildren(note, generate);
    return;
  }
  const blocks = [];
  if (notes.tldr) {
    const block = notesBlock('TL;DR');
    block.append(el('p', 'md-tldr', String(notes.tldr)));
    blocks.push(block);
  }
  if (notes.summary) {
    const block = notesBlock('Executive summary');
    block.append(el('p', 'md-summary', String(notes.summary)));
    blocks.push(block);
  }
  const topics = notes.key_topics ?? [];
  if (topics.length > 0) {
    const block = notesBlock('Key topics');
    for (const topic of topics) {
      const box = el('div', 'md-topic');
      box.append(el('div', 'md-topic-heading', String(topic.heading ?? '')));
      if ((topic.points ?? []).length > 0) box.append(bulletList(topic.points));
      block.append(box);
    }
    blocks.push(block);
  }
  const items = notes.action_items ?? [];
  if (items.length > 0) {
    const block = notesBlock('Action items');
    block.append(bulletList(items));
    blocks.push(block);
  }
  area.replaceChildren(...blocks);
}

async function generateMeetingNotes(id, button, note) {
  button.disabled = true;
  button.textContent = 'Writing notes…';
  try {
    const updated = await api.regenerateNotes(id);
    meetingView.current = updated;
    renderMeetingDetail();
  } catch (e) {
    button.disabled = false;
    button.textContent = 'Generate notes';
    note.textContent = truncate(`Notes couldn't be generated: ${String(e ?? '')}`, 240);
  }
}

function renderMeetingDetail() {
  const meeting = meetingView.current;
  if (!meeting) return;
  $('mdTitle').textContent = meetingTitle(meeting.notes);
  $('mdMeta').textContent = meetingDetailMeta(meeting);
  renderMeetingNotes($('mdNotes'), meeting);
  renderMeetingRows($('mdTranscript'), meeting.segments ?? [], meeting.speaker_names, renameMeetingSpeaker);
}

function renameMeetingSpeaker(speaker) {
  const meeting = meetingView.current;
  if (!meeting) return;
  const label = meetingSpeakerLabel(speaker, meeting.speaker_names);
  const name = window.prompt(`Who is ${label}? (leave empty to reset)`, storedSpeakerName(speaker, meeting.speaker_names));
  if (name === null) return;
  api.renameSpeaker(meeting.id, speaker, name).then(
    (updated) => {
      meetingView.current = updated;
      renderMeetingDetail();
    },
    (e) => console.error('rename speaker failed', e),
  );
}

async function deleteCurrentMeeting() {
  const meeting = meetingView.current;
  if (!meeting) return;
  if (!window.confirm("Delete this meeting and its notes? This can't be undone.")) return;
  try {
    await api.deleteMeeting(meeting.id);
  } catch (e) {
    console.error('delete meeting failed', e);
  }
  enterMeetingSub('idle');
}

function showMeetingTab(tab) {
  for (const button of document.querySelectorAll('.mtab')) {
    button.classList.toggle('active', button.dataset.mtab === tab);
    button.setAttribute('aria-pressed', String(button.dataset.mtab === tab));
  }
  $('mdNotes').hidden = tab !== 'notes';
  $('mdTranscript').hidden = tab !== 'transcript';
}

function saveMeetingSetting(field, value, failure) {
  modifySettings((s) => {
    s[field] = value;
  }).catch((e) => console.error(failure, e));
}

function onMeetingStatus(payload) {
  const { label, kind, alert } = meetingStatusEffect(payload);
  if (kind === 'processing') {
    stopMeetingClock();
    showProcessingLook();
  } else if (kind === 'stopped') {
    stopMeetingClock();
  } else if (kind === 'recording' && meetingView.timer === null) {
    // A recording the back end started itself (the extension, auto-record).
    resetLiveTranscript();
    startMeetingClock();
    enterMeetingSub('session');
    hideMeetingSuggestion();
  }
  if (label !== null) setSessionLabel(label);
  if (alert) setMeetingStatus(label, true);
}

function onMeetingTranscript(payload) {
  let segments;
  try {
    segments = JSON.parse(String(payload));
  } catch {
    return;
  }
  if (!Array.isArray(segments)) return;
  meetingView.live = segments;
  drawLiveTranscript();
}

function onMeetingDone(payload) {
  stopMeetingClock();
  const id = String(payload ?? '').trim();
  if (!id) {
    enterMeetingSub('idle');
    return;
  }
  openMeeting(id).then((shown) => {
    if (!shown) enterMeetingSub('idle');
  });
}

export function wireMeetingView() {
  const toggle = $('meetingToggle');
  toggle.addEventListener('click', () => startMeetingFromView(toggle));
  $('meetingSuggestStart').addEventListener('click', () => startMeetingFromView(null));
  $('meetingSuggestDismiss').addEventListener('click', () => {
    hideMeetingSuggestion();
    api.dismissMeetingSuggestion().catch(() => {});
  });
  $('msessionStop').addEventListener('click', endMeetingFromView);
  $('meetingCopy').addEventListener('click', () => {
    if (meetingView.live.length > 0) copyText(meetingTranscriptText(meetingView.live, null));
  });
  $('meetingLanguage').addEventListener('change', (e) => {
    saveMeetingSetting('meeting_language', e.target.value || 'auto', 'save meeting language failed');
  });
  $('meetingAutoRecord').addEventListener('change', (e) => {
    saveMeetingSetting('auto_record_meetings', e.target.checked, 'save auto-record failed');
  });
  $('meetingGetExtension').addEventListener('click', (e) => {
    e.preventDefault();
    api.openUrl(MEETING_EXTENSION_URL).catch((err) => console.error('open url failed', err));
  });
  $('mdBack').addEventListener('click', () => {
    enterMeetingSub('idle');
    $('meetingListTitle').focus();
  });
  $('mdCopyNotes').addEventListener('click', () => {
    const notes = meetingView.current?.notes;
    if (notes) copyText(meetingNotesText(notes));
  });
  $('mdCopyTranscript').addEventListener('click', () => {
    const meeting = meetingView.current;
    if (meeting) copyText(meetingTranscriptText(meeting.segments ?? [], meeting.speaker_names));
  });
  $('mdDelete').addEventListener('click', deleteCurrentMeeting);
  for (const tab of document.querySelectorAll('.mtab')) {
    tab.addEventListener('click', () => showMeetingTab(tab.dataset.mtab));
  }
}

export function startMeetingView() {
  listenTo('meeting-detected', (event) => showMeetingSuggestion(String(event.payload ?? '')));
  api.getMeetingSuggestion().then(
    (title) => {
      if (typeof title === 'string' && title !== '') showMeetingSuggestion(title);
    },
    () => {},
  );
  listenTo('meeting-transcript', (event) => onMeetingTranscript(event.payload));
  listenTo('meeting-status', (event) => onMeetingStatus(event.payload));
  listenTo('meeting-done', (event) => onMeetingDone(event.payload));
  api.meetingActive().then(
    (active) => {
      if (active !== true) return;
      startMeetingClock();
      enterMeetingSub('session');
    },
    () => {},
  );
  loadMeetingList().catch((e) => console.error('meeting list failed', e));
}
