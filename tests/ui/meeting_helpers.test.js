// The Meeting view's pure helpers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  meetingClock,
  meetingDuration,
  meetingStartText,
  meetingSpeakerLabel,
  meetingSpeakerClass,
  meetingTranscriptText,
  meetingNotesText,
  meetingRowMeta,
  meetingDetailMeta,
  meetingTitle,
  meetingStatusEffect,
} from '../../pages/history/meeting.js';

test('speaker labels come from the names, else the fixed forms; the colour class from the id alone', () => {
  const names = { s2: '  Ana  ', s3: '   ', Bob: 'Robert', you: 'Me' };
  const cases = [
    // id, label without names, label with names, class
    ['you', 'You', 'Me', 'mseg-you'],
    ['others', 'Others', 'Others', 'mseg-others'],
    ['s1', 'Speaker 1', 'Speaker 1', 'mseg-p1'],
    ['s2', 'Speaker 2', 'Ana', 'mseg-p2'],
    ['s3', 'Speaker 3', 'Speaker 3', 'mseg-p3'],  // a blank name is no name
    ['s5', 'Speaker 5', 'Speaker 5', 'mseg-p1'],
    ['s12', 'Speaker 12', 'Speaker 12', 'mseg-p4'],
    ['s007', 'Speaker 007', 'Speaker 007', 'mseg-p3'],
    ['s123456789012345678901', 'Speaker 123456789012345678901', 'Speaker 123456789012345678901', 'mseg-p1'],
    // s0 is labelled as a speaker but has no speaker number: its colour is hashed,
    // (115·31 + 48) mod 4 = 1.
    ['s0', 'Speaker 0', 'Speaker 0', 'mseg-p2'],
    ['Ana', 'Ana', 'Ana', 'mseg-p1'],  // ((65·31 + 110)·31 + 97) mod 4 = 0
    ['Bob', 'Bob', 'Robert', meetingSpeakerClass('Bob')],
    // The hash wraps at 32 bits and takes the magnitude of a negative value.
    ['Dr. Maximilian Oyelaran-Whitfield', 'Dr. Maximilian Oyelaran-Whitfield', 'Dr. Maximilian Oyelaran-Whitfield', 'mseg-p4'],
    // A character above U+FFFF counts once, by its first code unit (0xD83D).
    ['😀', '😀', '😀', 'mseg-p2'],
    ['S2', 'S2', 'S2', meetingSpeakerClass('S2')],
    ['s2a', 's2a', 's2a', meetingSpeakerClass('s2a')],
    // Names of the object's prototype are no stored names.
    ['constructor', 'constructor', 'constructor', meetingSpeakerClass('constructor')],
    ['__proto__', '__proto__', '__proto__', meetingSpeakerClass('__proto__')],
  ];
  for (const [id, plain, named, cls] of cases) {
    assert.equal(meetingSpeakerLabel(id, {}), plain, id);
    assert.equal(meetingSpeakerLabel(id, null), plain, id);
    assert.equal(meetingSpeakerLabel(id, names), named, id);
    assert.equal(meetingSpeakerClass(id), cls, id);
    assert.match(cls, /^mseg-(you|others|p[1-4])$/, id);
  }
  assert.equal(meetingSpeakerLabel('s2', { s2: 42 }), 'Speaker 2');
});

test('clock, duration, start time and the two meta lines', () => {
  for (const [ms, want] of [[0, '0:00'], [999, '0:00'], [59_999, '0:59'], [60_000, '1:00'], [61_000, '1:01'], [6_000_000, '100:00']]) {
    assert.equal(meetingClock(ms), want, String(ms));
  }
  for (const [ms, want] of [[0, '<1 min'], [29_000, '<1 min'], [30_000, '1 min'], [90_000, '2 min'], [3_600_000, '60 min']]) {
    assert.equal(meetingDuration(ms), want, String(ms));
  }
  const start = new Date(2025, 2, 5, 14, 30).getTime();
  assert.equal(meetingStartText(start, 'en-US'), 'Mar 5, 02:30 PM');

  const rows = [
    [{ duration_ms: 90_000, action_items: 1, has_notes: false }, 'Mar 5, 02:30 PM · 2 min · 1 action item · no notes'],
    [{ duration_ms: 29_000, action_items: 3, has_notes: true }, 'Mar 5, 02:30 PM · <1 min · 3 action items'],
    [{ duration_ms: 600_000, action_items: 0, has_notes: true }, 'Mar 5, 02:30 PM · 10 min'],
  ];
  for (const [summary, want] of rows) assert.equal(meetingRowMeta({ started_at_ms: start, ...summary }, 'en-US'), want);

  const one = { started_at_ms: start, duration_ms: 90_000, segments: [{ t_ms: 0, speaker: 'you', text: 'hi' }] };
  assert.equal(meetingDetailMeta(one, 'en-US'), 'Mar 5, 02:30 PM · 2 min · 1 segments');
  assert.equal(meetingDetailMeta({ ...one, segments: [] }, 'en-US'), 'Mar 5, 02:30 PM · 2 min · 0 segments');

  assert.equal(meetingTitle({ title: 'Roadmap' }), 'Roadmap');
  for (const notes of [null, undefined, { title: '' }, { title: '  ' }]) assert.equal(meetingTitle(notes), 'Untitled meeting');
});

test('the transcript copy has one line per segment with the names, no trailing line feed', () => {
  const segments = [
    { t_ms: 1_500, speaker: 'you', text: 'Shall we start?' },
    { t_ms: 65_000, speaker: 's2', text: 'Yes.' },
    { t_ms: 3_723_000, speaker: 'Marta Ruiz', text: '<b>ok</b>' },
  ];
  assert.equal(
    meetingTranscriptText(segments, { s2: 'Ana' }),
    '[0:01] You: Shall we start?\n[1:05] Ana: Yes.\n[62:03] Marta Ruiz: <b>ok</b>',
  );
  assert.equal(meetingTranscriptText(segments.slice(1, 2), null), '[1:05] Speaker 2: Yes.');
  assert.equal(meetingTranscriptText([], null), '');
});

test('the notes copy: title, TL;DR, summary, topics and action items; without either it ends after the summary', () => {
  const full = {
    title: 'Roadmap sync',
    tldr: 'Ship in May.',
    summary: 'We agreed on scope.',
    key_topics: [{ heading: 'Scope', points: ['Drop export', 'Keep sync'] }, { heading: 'Risks', points: [] }],
    action_items: ['Ana: write the plan', 'Bob: book the room'],
  };
  assert.equal(
    meetingNotesText(full),
    [
      'Roadmap sync', '', 'TL;DR: Ship in May.', '', 'We agreed on scope.', '',
      '## Scope', '- Drop export', '- Keep sync', '',
      '## Risks', '',
      '## Action items', '- [ ] Ana: write the plan', '- [ ] Bob: book the room',
    ].join('\n'),
  );
  const bare = { title: 'T', tldr: 'x', summary: '', key_topics: [], action_items: [] };
  assert.equal(meetingNotesText(bare), 'T\n\nTL;DR: x\n\n\n');
  assert.ok(meetingNotesText({ ...bare, summary: 'S' }).endsWith('S\n'));
});

test('status payloads map to a label, an effect and, for problems, the idle status line', () => {
  const cases = [
    ['recording', 'recording', 'recording', false],
    ['recording (mic only — system audio unavailable)', 'recording (mic only — system audio unavailable)', 'recording', true],
    ['notes', 'Meeting ended — writing your notes…', 'processing', false],
    ['speakers', 'Meeting ended — figuring out who said what…', 'processing', false],
    ['stopped', null, 'stopped', false],
    ['Transcription error: 502', 'Transcription error: 502', 'plain', true],
    ['Sign-in needed: not signed in', 'Sign-in needed: not signed in', 'plain', true],
    ['Error: microphone: no device', 'Error: microphone: no device', 'plain', true],
    ['Error saving meeting: disk full', 'Error saving meeting: disk full', 'plain', true],
    ['meeting ended — finishing up and writing notes', 'meeting ended — finishing up and writing notes', 'plain', false],
    ['Recording', 'Recording', 'plain', false],  // only the lower-case prefix starts a recording
    ['UNAVAILABLE', 'UNAVAILABLE', 'plain', true],
  ];
  for (const [payload, label, kind, alert] of cases) {
    assert.deepEqual(meetingStatusEffect(payload), { label, kind, alert }, payload);
  }
});
