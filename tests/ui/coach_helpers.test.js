// The Coach's rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  scoreColour,
  analysisDelta,
  adviceMarkup,
  niceStep,
  changeRule,
  vocabChange,
  inRange,
  labelIndices,
  thousandsText,
  autoRunDue,
  parseLearned,
} from '../../pages/history/coach_rules.js';
import { formatFillerRate, dayKey } from '../../pages/history/format.js';

test('score colours: red below 35, orange below 55, yellow below 75, green from 75', () => {
  const cases = [[0, '#d04a3a'], [34, '#d04a3a'], [34.9, '#d04a3a'], [35, '#e58a2f'], [54, '#e58a2f'], [55, '#c9a227'], [74, '#c9a227'], [75, '#3a8c4a'], [100, '#3a8c4a']];
  for (const [v, want] of cases) assert.equal(scoreColour(v), want, String(v));
});

test('the change pill against the analysis shown before', () => {
  const old = { score: 60, transcript_count: 10, generated_at_unix: 100 };
  const cases = [
    [{ score: 65, transcript_count: 13, generated_at_unix: 200 }, { text: '+5 pts · 3 new transcripts', kind: 'delta-up' }],
    [{ score: 56, transcript_count: 11, generated_at_unix: 200 }, { text: '-4 pts · 1 new transcript', kind: 'delta-down' }],
    [{ score: 60, transcript_count: 10, generated_at_unix: 200 }, { text: 'no change', kind: 'delta-flat' }],
    [{ score: 60, transcript_count: 8, generated_at_unix: 200 }, { text: 'no change', kind: 'delta-flat' }],
    [{ score: 90, transcript_count: 20, generated_at_unix: 100 }, null],
  ];
  for (const [next, want] of cases) assert.deepEqual(analysisDelta(next, old), want, JSON.stringify(next));
  assert.equal(analysisDelta(old, null), null);
});

test('advice: escaped, quotes emphasised once, the first sentence bold', () => {
  const q = (s) => `<em class="q">${s}</em>`;
  const cases = [
    ["Stop saying 'like'. It weakens you.", `<strong>Stop saying ${q('‘like’')}.</strong> It weakens you.`],
    ['No sentence end here', '<strong>No sentence end here</strong>'],
    ['  Trim me!  Then go on. ', '<strong>Trim me!</strong>  Then go on.'],
    ['Say “so” less. Or ‘um’.', `<strong>Say “so” less.</strong> Or ${q('‘um’')}.`],
    ['Use "therefore". Now.', `<strong>Use ${q('“therefore”')}.</strong> Now.`],
    // A full stop inside an emphasis is not a sentence end: the bold never ends inside it.
    ["Try 'e.g. this' and more", `<strong>Try ${q('‘e.g. this’')} and more</strong>`],
    ["Say 'a. b' now. Then rest.", `<strong>Say ${q('‘a. b’')} now.</strong> Then rest.`],
    // What the first step wrapped is not wrapped again by the curly-quote step.
    ["'x'", `<strong>${q('‘x’')}</strong>`],
    ['<b>bold</b> & "x"', '<strong>&lt;b&gt;bold&lt;/b&gt; &amp; ' + q('“x”') + '</strong>'],
    ['<img src=x onerror=alert(1)>. Next', '<strong>&lt;img src=x onerror=alert(1)&gt;.</strong> Next'],
    ['First line\nSecond. Third', '<strong>First line\nSecond. Third</strong>'],
    [`'${'a'.repeat(81)}'`, `<strong>&#39;${'a'.repeat(81)}&#39;</strong>`],
  ];
  for (const [text, want] of cases) assert.equal(adviceMarkup(text), want, JSON.stringify(text));
});

test('nice steps are 1, 2 or 5 times a power of ten', () => {
  const cases = [[4, 4, 1], [7, 4, 2], [1, 4, 0.5], [20, 4, 5], [41, 4, 20], [100, 0, 100]];
  for (const [span, k, want] of cases) assert.equal(niceStep(span, k), want, `${span}/${k}`);
  assert.ok(niceStep(0, 4) > 0);
});

test('the change rule: steady under 3 %, a fall is good, a rise bad, nothing from 0', () => {
  const cases = [
    [10, 10.2, { text: '→ steady', kind: 'steady' }],
    [10, 9.5, { text: '▼ 5%', kind: 'good' }],
    [100, 103, { text: '▲ 3%', kind: 'bad' }],
    [100, 97, { text: '▼ 3%', kind: 'good' }],
    [100, 102.99, { text: '→ steady', kind: 'steady' }],
    [4, 9, { text: '▲ 125%', kind: 'bad' }],
    [0, 5, null],
    [-1, 5, null],
  ];
  for (const [a, b, want] of cases) assert.deepEqual(changeRule(a, b), want, `${a} → ${b}`);
});

test('the vocabulary change reads against the previous window', () => {
  const w = (distinct) => ({ distinct, fresh: 0, end_date: '' });
  assert.deepEqual(vocabChange([w(400), w(410), w(398)], 1000, 'en-US'), { text: '↓ 12 vs previous 1,000 words', kind: 'bad' });
  assert.deepEqual(vocabChange([w(398), w(410)], 1000, 'en-US'), { text: '↑ 12 vs previous 1,000 words', kind: 'good' });
  assert.deepEqual(vocabChange([w(398), w(398)], 1000, 'en-US'), { text: '→ 0 vs previous 1,000 words', kind: 'steady' });
  assert.equal(vocabChange([w(398)], 1000), null);
});

test('filler rates: one decimal below 10, none from 10 on', () => {
  const cases = [[9.96, '10.0'], [10.4, '10'], [0, '0.0'], [3.25, '3.3'], [123.6, '124']];
  for (const [rate, want] of cases) assert.equal(formatFillerRate(rate), want, String(rate));
});

test('ranges, date-label thinning and the thousands text', () => {
  const now = 1_000_000;
  const items = [{ t: now - 8 * 86400 }, { t: now - 7 * 86400 }, { t: now - 3600 }];
  assert.equal(inRange(items, 7, now, (x) => x.t).length, 2);
  assert.equal(inRange(items, 0, now, (x) => x.t).length, 3);
  assert.deepEqual(labelIndices(8), [0, 1, 2, 3, 4, 5, 6, 7]);
  assert.deepEqual(labelIndices(13), [0, 3, 6, 9, 12]);
  assert.deepEqual(labelIndices(14), [0, 3, 6, 9, 12, 13]);
  assert.deepEqual([thousandsText(999), thousandsText(1000), thousandsText(12_600)], ['999', '1k', '13k']);
});

test('the automatic run: a big batch, or another day with 200 new words, never two at once', () => {
  const today = dayKey(new Date());
  const yesterday = { generated_at_unix: Math.floor(Date.now() / 1000) - 86400 * 2 };
  const todays = { generated_at_unix: Math.floor(Date.now() / 1000) };
  const cases = [
    [{ running: false, newWords: 2499, shown: todays, today }, false],
    [{ running: false, newWords: 2500, shown: todays, today }, true],
    [{ running: false, newWords: 2500, shown: null, today }, true],
    [{ running: true, newWords: 9000, shown: null, today }, false],
    [{ running: false, newWords: 199, shown: yesterday, today }, false],
    [{ running: false, newWords: 200, shown: yesterday, today }, true],
    [{ running: false, newWords: 2000, shown: null, today }, false],
  ];
  for (const [input, want] of cases) assert.equal(autoRunDue(input), want, JSON.stringify(input));
});

test('the learned words read from storage; anything unreadable is empty', () => {
  const cases = [['["lucid","terse"]', ['lucid', 'terse']], ['not json', []], [null, []], ['{"a":1}', []], ['[1,"x"]', ['x']]];
  for (const [text, want] of cases) assert.deepEqual([...parseLearned(text)], want, String(text));
});
