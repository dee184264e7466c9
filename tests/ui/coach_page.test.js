// The Coach view in headless chromium against the page host's real coach commands:
// stored analyses and score history in the data folder, the filler timeline and the
// vocabulary from the history, and the analysis call answered by the fake backend.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from './harness/browser.js';
import { BUILD_DIR } from './harness/page_host.js';
import { mainWindow, historyFile, waitFor, signIn, capture, settled } from './harness/main_window.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const PWNED = '<img src=x onerror="window.__pwned=1">';
const nowSec = () => Math.floor(Date.now() / 1000);
const commandsNamed = async (host, name) => (await host.state()).commands.filter((c) => c.cmd === name);

function analysis(over = {}) {
  return {
    score: 34,
    breakdown: { vocabulary: 70, grammar: 34, fluency: 55, fillers: 75, variety: 40 },
    summary: `Choppy delivery. ${PWNED}`,
    top_filler_words: [{ word: 'um', count: 12, alternative: 'pause instead' }, { word: PWNED, count: 2, alternative: '' }],
    weak_phrases: [{ phrase: PWNED, better: 'say it plainly' }],
    actionable_advice: ["Stop saying 'like'. It weakens every point.", 'Pause instead of "um" when you think.', PWNED],
    encouragement: 'You are getting there.',
    transcript_count: 10,
    generated_at_unix: nowSec() - 3600,
    vocabulary_suggestions: [
      { word: 'lucid', part_of_speech: 'adjective', definition: 'clear and easy to follow', example: 'a lucid talk', why: 'you said "clear" 14 times' },
      { word: PWNED, part_of_speech: 'noun', definition: PWNED, example: PWNED, why: PWNED },
    ],
    corpus_word_count: 4000,
    ...over,
  };
}

// Entries a minute apart, newest first, each `words` words of `text(i)`.
function dictations(texts) {
  const now = Date.now();
  return texts.map((text, k) => ({
    id: texts.length - k,
    timestamp_unix_ms: now - k * 60_000,
    duration_ms: 60_000,
    word_count: text.split(/\s+/).filter(Boolean).length,
    text,
  }));
}

// Letter-only words, distinct for distinct n.
const word = (n) => {
  let s = '';
  let x = n + 26;
  while (x > 0) {
    s = String.fromCharCode(97 + (x % 26)) + s;
    x = Math.floor(x / 26);
  }
  return `q${s}`;
};
const fillerText = (fillers, total) => [...Array(fillers).fill('um'), ...Array.from({ length: total - fillers }, (_, i) => word(i % 50))].join(' ');
// 1,000 words holding exactly `distinct` different ones, starting at word number `from`.
const breadthText = (distinct, from) => Array.from({ length: 1000 }, (_, i) => word(from + (i % distinct))).join(' ');

async function coachWindow(t, options) {
  const win = await mainWindow(t, browser, options);
  await win.page.click('.nav-item[data-view="coach"]');
  return win;
}

test('the analysis: score colours, breakdown, advice, lists and words to learn, model texts inert', async (t) => {
  const { page, data, errors } = await coachWindow(t, {
    files: { 'language.json': JSON.stringify(analysis()), 'coach_history.json': '[]' },
  });
  await waitFor(async () => (await page.textContent('#coachScoreNum')) === '34', 'the score');
  assert.equal(await page.isVisible('#coachEmpty'), false);
  assert.equal(await page.$eval('#coachScoreRing', (r) => r.style.getPropertyValue('--score-colour')), '#d04a3a');
  assert.match(await page.textContent('#coachMeta'), /^Based on 10 transcripts · .+ \d\d:\d\d( [AP]M)?$/);
  assert.equal(await page.$eval('#coachMeta strong', (s) => s.textContent), '10');
  const rows = await page.$$eval('#coachBreakdown .breakdown-row', (rs) =>
    rs.map((r) => [r.querySelector('.breakdown-key').textContent, r.querySelector('.breakdown-value').textContent, getComputedStyle(r.querySelector('.breakdown-fill')).backgroundColor]));
  assert.deepEqual(rows, [
    ['Vocabulary', '70', 'rgb(201, 162, 39)'],
    ['Grammar', '34', 'rgb(208, 74, 58)'],
    ['Fluency', '55', 'rgb(201, 162, 39)'],
    ['Fillers', '75', 'rgb(58, 140, 74)'],
    ['Variety', '40', 'rgb(229, 138, 47)'],
  ]);
  assert.equal(await page.$eval('#coachFocusText', (f) => f.innerHTML),
    '<strong>Stop saying <em class="q">‘like’</em>.</strong> It weakens every point.');
  // The quoted span keeps the look of the advice's emphasis: italic, in the muted colour.
  const quoted = await page.$eval('#coachFocusText em.q', (q) => [getComputedStyle(q).fontStyle, getComputedStyle(q).color]);
  const muted = await page.$eval('#coachFocusText', (f) => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--text-muted)';
    f.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  });
  assert.deepEqual(quoted, ['italic', muted]);
  assert.deepEqual(await page.$$eval('#coachSecondaryList li', (li) => li.map((x) => x.textContent)),
    // The rule's curly quotes land in the text, which stays text.
    ['2Pause instead of “um” when you think.', `3${PWNED.replace(/"([^"]*)"/, '“$1”')}`]);
  assert.equal(await page.isVisible('#coachSecondary'), true);
  assert.deepEqual(await page.$$eval('#coachFillers .coach-row', (r) => r.map((x) => [x.children[0].textContent, x.children[1].textContent, x.children[1].title])),
    [['um', '3.0', '12 in 4,000 words'], [PWNED, '0.5', '2 in 4,000 words']]);
  assert.deepEqual(await page.$$eval('#coachWeak li', (li) => li.map((x) => x.textContent)), [`"${PWNED}"→ say it plainly`]);
  assert.equal(await page.textContent('#coachVocabHint'), '2 words');
  assert.equal(await page.textContent('#coachEncourage'), 'You are getting there.');
  assert.equal(await page.$$eval('.view-coach img', (n) => n.length), 0);

  // Mark learned, and the choice survives a reload.
  await page.click('#coachVocabGrid .vocab-word[data-word="lucid"] .vocab-learn-btn');
  assert.equal(await page.textContent('#coachVocabGrid .vocab-word[data-word="lucid"] .vocab-learn-btn'), '✓ Learned');
  assert.equal(await page.textContent('#coachVocabHint'), '1/2 learned');
  assert.equal(await page.evaluate(() => localStorage.getItem('merlisk_vocab_learned')), '["lucid"]');

  // A newer analysis drawn over this one gets its change pill.
  writeFileSync(join(data, 'language.json'), JSON.stringify(analysis({ score: 39, transcript_count: 13, generated_at_unix: nowSec() - 60 })));
  await page.click('.nav-item[data-view="coach"]');
  await waitFor(async () => (await page.textContent('#coachScoreNum')) === '39', 'the newer score');
  assert.deepEqual(await page.$eval('#coachMeta .coach-pill', (p) => [p.className, p.textContent]), ['coach-pill delta-up', '+5 pts · 3 new transcripts']);
  assert.equal(await page.$eval('#coachScoreRing', (r) => r.style.getPropertyValue('--score-colour')), '#e58a2f');

  await page.reload();
  await page.click('.nav-item[data-view="coach"]');
  await waitFor(async () => (await page.textContent('#coachScoreNum')) === '39', 'the score after the reload');
  assert.equal(await page.textContent('#coachVocabGrid .vocab-word[data-word="lucid"] .vocab-learn-btn'), '✓ Learned');
  assert.equal(await page.$eval('#coachVocabGrid .vocab-word[data-word="lucid"]', (c) => c.classList.contains('learned')), true);
  // Reloaded, there is no analysis shown before: no pill.
  assert.equal(await page.$('#coachMeta .coach-pill'), null);
  await settled(page);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
});

test('no data: the empty state shows and every trend card stays hidden', async (t) => {
  const { page, host } = await coachWindow(t);
  await waitFor(async () => (await commandsNamed(host, 'cmd_vocabulary')).length >= 1, 'the card loads');
  await settled(page);
  assert.equal(await page.isVisible('#coachEmpty'), true);
  assert.equal(await page.isVisible('#coachContent'), false);
  for (const id of ['coachHistoryCard', 'fillerHistoryCard', 'vocabCard', 'coachVocabSection']) {
    assert.equal(await page.$eval(`#${id}`, (c) => c.hidden), true, id);
  }
});

test('the badge at 1,000 new words; a run at 2,500 shows "Auto-analyzing…", its failure and then its result', async (t) => {
  const list = dictations(Array.from({ length: 5 }, () => fillerText(0, 1000)));
  const { page, host, delivered } = await mainWindow(t, browser, {
    history: historyFile(list, { count: 5, words: 5000, duration_ms: 300_000 }),
    beforeGoto: (context) =>
      context.addInitScript(() => {
        if (!sessionStorage.getItem('seeded')) {
          sessionStorage.setItem('seeded', '1');
          localStorage.setItem('merlisk_last_analysis_total_words', '4001');
        }
        window.__statuses = [];
        new MutationObserver(() => {
          const s = document.getElementById('coachStatus');
          if (s && s.textContent !== window.__statuses.at(-1)) window.__statuses.push(s.textContent);
        }).observe(document, { childList: true, subtree: true, characterData: true });
      }),
  });
  const badge = () => page.$eval('#coachNavBadge', (b) => !b.hidden);
  const refresh = async () => {
    const before = (await commandsNamed(host, 'cmd_history_list')).length;
    await host.emit('history-changed', null);
    await delivered();
    await waitFor(async () => (await commandsNamed(host, 'cmd_history_list')).length > before, 'the refresh');
    await settled(page);
  };
  await waitFor(async () => (await commandsNamed(host, 'cmd_history_list')).length >= 1, 'the first refresh');
  await settled(page);
  assert.equal(await badge(), false, '999 new words');
  await page.evaluate(() => localStorage.setItem('merlisk_last_analysis_total_words', '4000'));
  await refresh();
  assert.equal(await badge(), true, '1,000 new words');
  assert.equal((await commandsNamed(host, 'cmd_analyze_language')).length, 0);

  await page.click('.nav-item[data-view="coach"]');
  assert.equal(await badge(), false, 'entering the view hides it');
  await page.evaluate(() => localStorage.setItem('merlisk_last_analysis_total_words', '2500'));
  await refresh();
  await waitFor(async () => (await page.textContent('#coachStatus')).startsWith('not signed in'), 'the failure');
  assert.deepEqual(await page.evaluate(() => window.__statuses.filter(Boolean)), ['Auto-analyzing…', 'not signed in — open Settings to sign in']);
  assert.equal(await page.$eval('#coachStatus', (s) => s.classList.contains('error')), true);
  assert.equal(await page.evaluate(() => localStorage.getItem('merlisk_last_analysis_total_words')), '2500');
  assert.equal(await badge(), true);

  // Signed in, the service answers: the result is drawn and the base moves up.
  await signIn(host);
  const reply = { choices: [{ message: { role: 'assistant', content: JSON.stringify(analysis({ score: 81 })) } }] };
  await host.request('backend', { method: 'POST', path: '/v1/coach', status: 200, body: JSON.stringify(reply) });
  await refresh();
  await waitFor(async () => (await page.textContent('#coachScoreNum')) === '81', 'the drawn result', 10_000);
  assert.equal(await page.textContent('#coachStatus'), '');
  assert.equal(await page.$eval('#coachStatus', (s) => s.classList.contains('error')), false);
  assert.equal(await page.evaluate(() => localStorage.getItem('merlisk_last_analysis_total_words')), '5000');
  assert.equal(await badge(), false);
  assert.equal((await commandsNamed(host, 'cmd_analyze_language')).length, 2);
  await waitFor(async () => !(await page.$eval('#coachHistoryCard', (c) => c.hidden)), 'the score history of the new run');
});

test('on a later day 200 new words start a run; run while hidden, its result is not drawn and the next 200 start another', async (t) => {
  const list = dictations(Array.from({ length: 5 }, () => fillerText(0, 1000)));
  const { page, host, delivered } = await mainWindow(t, browser, {
    history: historyFile(list, { count: 5, words: 5000, duration_ms: 300_000 }),
    files: { 'language.json': JSON.stringify(analysis({ generated_at_unix: nowSec() - 3 * 86400 })) },
    beforeGoto: (context) =>
      context.addInitScript(() => {
        if (!sessionStorage.getItem('seeded')) {
          sessionStorage.setItem('seeded', '1');
          localStorage.setItem('merlisk_last_analysis_total_words', '4801');
        }
      }),
  });
  const runs = async () => (await commandsNamed(host, 'cmd_analyze_language')).length;
  const refresh = async () => {
    const before = (await commandsNamed(host, 'cmd_history_list')).length;
    await host.emit('history-changed', null);
    await delivered();
    await waitFor(async () => (await commandsNamed(host, 'cmd_history_list')).length > before, 'the refresh');
    await settled(page);
  };
  await waitFor(async () => (await page.textContent('#coachScoreNum')) === '34', 'the stored analysis');
  await refresh();
  assert.equal(await runs(), 0, '199 new words');

  await signIn(host);
  const reply = { choices: [{ message: { role: 'assistant', content: JSON.stringify(analysis({ score: 90 })) } }] };
  await host.request('backend', { method: 'POST', path: '/v1/coach', status: 200, body: JSON.stringify(reply) });
  await page.evaluate(() => localStorage.setItem('merlisk_last_analysis_total_words', '4800'));
  await refresh();
  await waitFor(async () => (await page.evaluate(() => localStorage.getItem('merlisk_last_analysis_total_words'))) === '5000', 'the new base');
  assert.equal(await runs(), 1);
  assert.equal(await page.textContent('#coachScoreNum'), '34', 'not drawn while hidden');
  assert.equal(await page.textContent('#coachStatus'), '');

  await page.evaluate(() => localStorage.setItem('merlisk_last_analysis_total_words', '4800'));
  await refresh();
  await waitFor(async () => (await runs()) === 2, 'another run on the earlier day\'s analysis');
});

test('the trend cards: steady and falling filler rates, the vocabulary change, ranges kept per card', async (t) => {
  // Oldest first in the timeline: 20 "um" in 2,000 words (10.0), then 51 in 5,000 (10.2).
  const steady = dictations([fillerText(51, 5000), fillerText(20, 2000)]);
  const { page } = await coachWindow(t, {
    history: historyFile(steady, { count: 2, words: 7000, duration_ms: 120_000 }),
    files: {
      'language.json': JSON.stringify(analysis()),
      'coach_history.json': JSON.stringify([
        { score: 30, date_str: '2025-03-01', generated_at_unix: nowSec() - 20 * 86400 },
        { score: 34, date_str: '2025-03-18', generated_at_unix: nowSec() - 3600 },
      ]),
    },
  });
  await waitFor(async () => !(await page.$eval('#fillerHistoryCard', (c) => c.hidden)), 'the filler card');
  // 10.2 per 1,000 words shows without decimals.
  assert.equal(await page.textContent('#fhRate'), '10');
  assert.deepEqual(await page.$eval('#fhDelta', (d) => [d.textContent, d.className]), ['→ steady', 'coach-change change-steady']);
  assert.match(await page.textContent('#fhNote'), /^2 measurements across the last 7 days · ~3,500 words each/);
  assert.equal(await page.$$eval('#fhWords .fh-word', (r) => r.length), 1);

  // Hovering picks the point nearest in x; leaving hides the guide and the tooltip.
  await page.$eval('#fhChart svg', (s) => s.scrollIntoView({ block: 'center' }));
  const tip = () => page.$eval('#fhChart .coach-tip', (x) => (x.hidden ? null : [...x.children].map((c) => c.textContent).slice(1)));
  // The tooltip follows the pointer's move once the page has handled it. A busy page may
  // still be placing the chart when the pointer first moves, so each try moves it again, to
  // where the chart is now (a pixel apart, so that every try is a move).
  const tipShows = async (fromLeft, lines) => {
    let nudge = 0;
    await waitFor(async () => {
      const box = await page.$eval('#fhChart svg', (s) => {
        const r = s.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width };
      });
      nudge ^= 1;
      const at = fromLeft ? box.x + 40 + nudge : box.x + box.w - 40 - nudge;
      await page.mouse.move(at, box.y + 60);
      return JSON.stringify(await tip()) === JSON.stringify(lines);
    }, `the tooltip ${lines[1]}`);
  };
  await tipShows(false, ['10 per 1,000 words', '51 fillers in 5,000 words', 'um 51']);
  await tipShows(true, ['10 per 1,000 words', '20 fillers in 2,000 words', 'um 20']);
  assert.equal(await page.$eval('#fhChart .guide', (g) => g.getAttribute('visibility')), 'visible');
  await waitFor(async () => {
    const box = await page.$eval('#fhChart svg', (s) => s.getBoundingClientRect().toJSON());
    await page.mouse.move(box.left + 40, box.top - 80);
    return (await tip()) === null;
  }, 'the tooltip hidden');
  assert.equal(await page.$eval('#fhChart .guide', (g) => g.getAttribute('visibility')), 'hidden');

  // The score history shows one point in 7 days, both in 30 days; the filler card keeps its 7d.
  assert.equal(await page.textContent('#coachHistoryHint'), '1 day');
  await page.click('.coach-range[data-card="history"] .coach-range-btn[data-range="30"]');
  assert.equal(await page.textContent('#coachHistoryHint'), '2 days');
  const active = (card) => page.$$eval(`.coach-range[data-card="${card}"] .coach-range-btn.active`, (b) => b.map((x) => x.textContent));
  assert.deepEqual(await active('history'), ['30d']);
  assert.deepEqual(await active('filler'), ['7d']);
  assert.equal(await page.$eval('#fhTableToggle', (b) => b.classList.contains('active')), false);
  assert.equal(await page.$$eval('#coachHistoryChart circle', (c) => c.length), 2);

  await page.click('#fhTableToggle');
  assert.equal(await page.isVisible('#fhTable'), true);
  assert.deepEqual(await page.$$eval('#fhTable tr', (rs) => rs.map((r) => [...r.children].map((c) => c.textContent).slice(1))),
    [['Per 1,000', 'Total', 'um'], ['10', '51', '51'], ['10', '20', '20']]);
});

test('a falling filler rate reads ▼ 5% in the good colour; vocabulary 410 → 398 reads ↓ 12 in the bad colour', async (t) => {
  const falling = dictations([fillerText(19, 2000), fillerText(20, 2000)]);
  let host;
  let { page } = await coachWindow(t, {
    history: historyFile(falling, { count: 2, words: 4000, duration_ms: 120_000 }),
    settings: { theme: 'light' },
    files: { 'language.json': JSON.stringify(analysis()) },
  });
  await waitFor(async () => !(await page.$eval('#fillerHistoryCard', (c) => c.hidden)), 'the filler card');
  assert.equal(await page.textContent('#fhRate'), '9.5');
  const delta = await page.$eval('#fhDelta', (d) => [d.textContent, getComputedStyle(d).color]);
  assert.deepEqual(delta, ['▼ 5%', 'rgb(54, 131, 69)']);

  const broad = dictations([breadthText(398, 5000), breadthText(410, 0)]);
  ({ page, host } = await coachWindow(t, { history: historyFile(broad, { count: 2, words: 2000, duration_ms: 120_000 }), settings: { theme: 'light' }, files: { 'language.json': JSON.stringify(analysis()) } }));
  await waitFor(async () => !(await page.$eval('#vocabCard', (c) => c.hidden)), 'the vocabulary card');
  const stats = (await host.invoke('cmd_vocabulary', {}, 'http://quorbel.localhost', 'history')).result;
  const last = stats.windows.slice(-2).map((w) => w.distinct);
  assert.deepEqual(last, [410, 398], JSON.stringify(stats.windows));
  assert.equal(await page.textContent('#vocabDistinct'), '398');
  assert.deepEqual(await page.$eval('#vocabDelta', (d) => [d.textContent, getComputedStyle(d).color]), ['↓ 12 vs previous 1,000 words', 'rgb(190, 68, 53)']);
  assert.equal(await page.textContent('#vocabWordsToggle'), 'Words');
  await page.click('#vocabWordsToggle');
  assert.equal(await page.textContent('#vocabWordsToggle'), 'Content');
  assert.equal(await page.$eval('#vocabWordsToggle', (b) => b.getAttribute('aria-pressed')), 'true');
  assert.match(await page.textContent('#vocabLists'), /^Every word, most used first/);
});

test('screenshots of the Coach with data in both themes', async (t) => {
  const texts = [];
  for (let i = 0; i < 8; i += 1) texts.push(fillerText(14 + (i % 4) * 3, 2000));
  texts.push(breadthText(380, 300), breadthText(420, 0));
  const list = dictations(texts);
  const points = Array.from({ length: 9 }, (_, i) => ({ score: [42, 48, 45, 51, 58, 55, 61, 64, 66][i], date_str: `2025-03-${String(10 + i).padStart(2, '0')}`, generated_at_unix: nowSec() - (9 - i) * 3 * 86400 }));
  const dir = join(BUILD_DIR, 'ui');
  mkdirSync(dir, { recursive: true });
  for (const theme of ['light', 'dark']) {
    const { page } = await coachWindow(t, {
      history: historyFile(list, { count: list.length, words: 20_000, duration_ms: 3_600_000 }),
      settings: { theme },
      files: { 'language.json': JSON.stringify(analysis({ score: 66, summary: 'Clear ideas, but the delivery leans on fillers and stock phrases.' })), 'coach_history.json': JSON.stringify(points) },
    });
    await waitFor(() => page.evaluate((v) => document.documentElement.dataset.theme === v, theme), 'the theme');
    await page.click('.coach-range[data-card="history"] .coach-range-btn[data-range="0"]');
    await page.click('.coach-range[data-card="filler"] .coach-range-btn[data-range="0"]');
    await waitFor(async () => !(await page.$eval('#vocabCard', (c) => c.hidden)), 'the vocabulary card');
    for (const [name, y] of [['top', 0], ['middle', 700], ['bottom', 100_000]]) {
      await page.$eval('.main', (m, top) => m.scrollTo(0, top), y);
      const file = join(dir, `coach-${theme}-${name}.png`);
      await capture(t, page, file);
    }
  }
});
