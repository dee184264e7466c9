// Coach: the language analysis with its change pill, advice and words to learn; the
// score history, filler and vocabulary trends; the page's own automatic analysis and
// the sidebar badge. Model texts are shown as text, or escaped before any markup.
import { api } from '../shared/api.js';
import { formatFillerRate, dayKey, truncate } from './format.js';
import { scoreColour, analysisDelta, adviceMarkup, niceStep, changeRule, vocabChange, inRange, labelIndices, countText, thousandsText, autoRunDue, parseLearned, COACH_BADGE_WORDS } from './coach_rules.js';
import { SVG_NS, $, el, viewShown } from './dom.js';

const BASE_KEY = 'merlisk_last_analysis_total_words';
const LEARNED_KEY = 'merlisk_vocab_learned';

const coach = {
  shown: null,         // the analysis last drawn
  history: [],         // score history points
  historyRange: 7,
  fillerRange: 7,
  table: false,
  fillerPoints: [],
  vocab: null,
  vocabAll: false,
  latestWords: null,   // the lifetime word total of the last history refresh
  running: false,
};

// What an automatic analysis runs of the other views; the entry connects it.
const peers = {
  loadHomeFillers: async () => {},  // Home's filler card
};

export function connectCoach(connected) {
  Object.assign(peers, connected);
}

function svgEl(tag, attrs = {}, text) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (text !== undefined) node.textContent = text;
  return node;
}

function readBase() {
  try {
    const text = localStorage.getItem(BASE_KEY);
    if (text === null) return null;
    const n = Number(text);
    return Number.isFinite(n) ? n : null;
  } catch {
    return null;
  }
}

function storeBase(n) {
  try {
    localStorage.setItem(BASE_KEY, String(n));
  } catch {
    // Without storage the base lives only as long as nothing reads it back.
  }
}

function readLearned() {
  try {
    return parseLearned(localStorage.getItem(LEARNED_KEY));
  } catch {
    return new Set();
  }
}

function storeLearned(set) {
  try {
    localStorage.setItem(LEARNED_KEY, JSON.stringify([...set]));
  } catch {
    // Ignored: the card still shows the choice.
  }
}

function newWords() {
  const base = readBase();
  if (coach.latestWords === null || base === null) return 0;
  return Math.max(0, coach.latestWords - base);
}

function shortDate(date) {
  return date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

// A "%Y-%m-%d" text read as a local date.
function localDate(key) {
  const [y, m, d] = String(key ?? '').split('-').map(Number);
  return new Date(y || 1970, (m || 1) - 1, d || 1);
}

// The x of each of n points spread evenly from x0 to x1; a single point is centred.
function spreadX(n, x0, x1) {
  return Array.from({ length: n }, (_, i) => (n === 1 ? (x0 + x1) / 2 : x0 + (i / (n - 1)) * (x1 - x0)));
}

function chartWidth(area, fallback) {
  return area.clientWidth || fallback;
}

// ---- Loads ----

export async function loadCoach() {
  let analysis;
  let history;
  try {
    [analysis, history] = await Promise.all([api.getCachedLanguageAnalysis(), api.getCoachHistory()]);
  } catch {
    return;
  }
  if (analysis) drawAnalysis(analysis);
  coach.history = Array.isArray(history) ? history : [];
  drawScoreHistory();
  reloadFillerCard();
  reloadVocabCard();
}

// ---- The analysis ----

export function drawAnalysis(a) {
  $('coachEmpty').hidden = true;
  $('coachContent').hidden = false;
  const score = Number(a.score) || 0;
  const ring = $('coachScoreRing');
  ring.style.setProperty('--score-colour', scoreColour(score));
  ring.style.setProperty('--score-pct', `${Math.max(0, Math.min(100, score))}%`);
  $('coachScoreNum').textContent = String(score);
  $('coachSummary').textContent = String(a.summary ?? '');

  const meta = $('coachMeta');
  meta.replaceChildren();
  const n = Number(a.transcript_count) || 0;
  const when = new Date((Number(a.generated_at_unix) || 0) * 1000);
  const time = when.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  meta.append('Based on ', el('strong', '', String(n)), ` ${n === 1 ? 'transcript' : 'transcripts'} · ${when.toLocaleDateString()} ${time}`);
  const delta = analysisDelta(a, coach.shown);
  if (delta) meta.append(' ', el('span', `coach-pill ${delta.kind}`, delta.text));
  coach.shown = a;

  const breakdown = $('coachBreakdown');
  breakdown.replaceChildren();
  for (const key of ['vocabulary', 'grammar', 'fluency', 'fillers', 'variety']) {
    const v = Number(a.breakdown?.[key]) || 0;
    const row = el('div', 'breakdown-row');
    row.dataset.key = key;
    const bar = el('div', 'breakdown-bar');
    const fill = el('div', 'breakdown-fill');
    fill.style.width = `${Math.max(0, Math.min(100, v))}%`;
    fill.style.background = scoreColour(v);
    bar.append(fill);
    row.append(el('span', 'breakdown-key', key[0].toUpperCase() + key.slice(1)), el('span', 'breakdown-value', String(v)), bar);
    breakdown.append(row);
  }

  drawFocus(Array.isArray(a.actionable_advice) ? a.actionable_advice : []);
  drawTopFillers(Array.isArray(a.top_filler_words) ? a.top_filler_words : [], Number(a.corpus_word_count) || 0);
  drawWeakPhrases(Array.isArray(a.weak_phrases) ? a.weak_phrases : []);
  drawWordsToLearn(Array.isArray(a.vocabulary_suggestions) ? a.vocabulary_suggestions : []);
  $('coachEncourage').textContent = String(a.encouragement ?? '');
}

function drawFocus(advice) {
  const focus = $('coachFocusText');
  const list = $('coachSecondaryList');
  list.replaceChildren();
  if (advice.length === 0) {
    focus.textContent = 'No specific issues flagged. Keep recording.';
    $('coachSecondary').hidden = true;
    return;
  }
  // adviceMarkup escapes the model's text before it adds any markup.
  focus.innerHTML = adviceMarkup(advice[0]);
  advice.slice(1).forEach((text, i) => {
    const item = el('li', 'coach-secondary-item');
    const body = el('span', 'coach-secondary-text');
    body.innerHTML = adviceMarkup(text);
    item.append(el('span', 'coach-step', String(i + 2)), body);
    list.append(item);
  });
  $('coachSecondary').hidden = advice.length < 2;
}

function drawTopFillers(words, m) {
  const list = $('coachFillers');
  list.replaceChildren();
  if (words.length === 0) {
    list.append(el('li', 'coach-none', 'None detected — well done.'));
    return;
  }
  for (const w of words) {
    const item = el('li', 'coach-filler');
    const top = el('div', 'coach-row');
    const count = Number(w.count) || 0;
    const value = el('span', 'coach-row-value', m > 0 ? formatFillerRate((count / m) * 1000) : `${count}×`);
    if (m > 0) value.title = `${count} in ${m.toLocaleString()} words`;
    top.append(el('span', 'coach-row-word', String(w.word ?? '')), value);
    item.append(top);
    if (w.alternative) item.append(el('div', 'coach-alt', String(w.alternative)));
    list.append(item);
  }
}

function drawWeakPhrases(phrases) {
  const list = $('coachWeak');
  list.replaceChildren();
  if (phrases.length === 0) {
    list.append(el('li', 'coach-none', 'None flagged.'));
    return;
  }
  for (const p of phrases) {
    const item = el('li', 'coach-weak');
    item.append(el('div', 'coach-phrase', `"${p.phrase ?? ''}"`), el('div', 'coach-better', `→ ${p.better ?? ''}`));
    list.append(item);
  }
}

function drawWordsToLearn(suggestions) {
  const section = $('coachVocabSection');
  const grid = $('coachVocabGrid');
  grid.replaceChildren();
  section.hidden = suggestions.length === 0;
  if (suggestions.length === 0) return;
  const learned = readLearned();
  for (const s of suggestions) {
    const card = el('div', 'vocab-word');
    card.dataset.word = String(s.word ?? '');
    const head = el('div', 'vocab-word-head');
    const button = el('button', 'vocab-learn-btn');
    button.type = 'button';
    head.append(el('strong', 'vocab-word-text', String(s.word ?? '')), el('em', 'vocab-pos', String(s.part_of_speech ?? '')), button);
    card.append(head, el('div', 'vocab-def', String(s.definition ?? '')), el('div', 'vocab-example', `"${s.example ?? ''}"`),
      el('div', 'vocab-why', `💡 ${s.why ?? ''}`));
    paintLearned(card, learned.has(card.dataset.word));
    button.addEventListener('click', () => {
      const set = readLearned();
      if (set.has(card.dataset.word)) set.delete(card.dataset.word);
      else set.add(card.dataset.word);
      storeLearned(set);
      paintLearned(card, set.has(card.dataset.word));
      learnedHint(suggestions, set);
    });
    grid.append(card);
  }
  learnedHint(suggestions, learned);
}

function paintLearned(card, learned) {
  card.classList.toggle('learned', learned);
  const button = card.querySelector('.vocab-learn-btn');
  button.textContent = learned ? '✓ Learned' : 'Mark learned';
  button.title = learned ? 'Mark as not learned' : 'Mark as learned';
}

function learnedHint(suggestions, set) {
  const k = suggestions.filter((s) => set.has(String(s.word ?? ''))).length;
  $('coachVocabHint').textContent = k > 0 ? `${k}/${suggestions.length} learned` : `${suggestions.length} words`;
}

// ---- Score history ----

function drawScoreHistory() {
  const card = $('coachHistoryCard');
  const points = coach.history;
  card.hidden = points.length === 0;
  if (points.length === 0) return;
  const area = $('coachHistoryChart');
  area.replaceChildren();
  const shown = inRange(points, coach.historyRange, Date.now() / 1000, (p) => Number(p.generated_at_unix) || 0);
  if (shown.length === 0) {
    area.append(el('div', 'coach-chart-empty', 'No data in this timeframe yet.'));
    $('coachHistoryHint').textContent = '';
    return;
  }
  $('coachHistoryHint').textContent = countText(shown.length, 'day', 'days');
  const w = chartWidth(area, 580);
  const h = 130;
  const [x0, x1, y0, y1] = [36, w - 12, 20, 100];
  const svg = svgEl('svg', { class: 'coach-svg', width: w, height: h, viewBox: `0 0 ${w} ${h}` });
  for (const s of [25, 50, 75]) {
    const y = y0 + ((100 - s) / 100) * (y1 - y0);
    svg.append(svgEl('line', { class: 'grid', x1: x0, x2: x1, y1: y, y2: y }), svgEl('text', { class: 'axis', x: x0 - 6, y: y + 3, 'text-anchor': 'end' }, String(s)));
  }
  const xs = spreadX(shown.length, x0, x1);
  const ys = shown.map((p) => y0 + ((100 - (Number(p.score) || 0)) / 100) * (y1 - y0));
  if (shown.length > 1) svg.append(svgEl('polyline', { class: 'line', points: xs.map((x, i) => `${x},${ys[i]}`).join(' '), 'stroke-width': 1.5 }));
  shown.forEach((p, i) => {
    svg.append(svgEl('circle', { class: 'dot hollow', cx: xs[i], cy: ys[i], r: 4 }), svgEl('text', { class: 'value', x: xs[i], y: ys[i] - 8, 'text-anchor': 'middle' }, String(p.score)));
  });
  for (const i of labelIndices(shown.length)) {
    svg.append(svgEl('text', { class: 'axis', x: xs[i], y: h - 6, 'text-anchor': 'middle' }, shortDate(localDate(shown[i].date_str))));
  }
  area.append(svg);
}

// ---- Filler card ----

async function reloadFillerCard() {
  let timeline = [];
  try {
    timeline = await api.fillerTimeline();
  } catch {
    timeline = [];
  }
  coach.fillerPoints = (Array.isArray(timeline) ? timeline : [])
    .map((p) => ({
      date: String(p.end_date ?? ''),
      time: Number(p.end_unix) || 0,
      words: Number(p.words) || 0,
      counts: (p.counts ?? []).map((c) => [String(c.word), Number(c.count) || 0]),
      total: Number(p.total) || 0,
      rate: Number(p.rate) || 0,
    }))
    .sort((a, b) => a.time - b.time);
  drawFillerCard();
}

function wordRate(point, word) {
  if (point.words === 0) return 0;
  const found = point.counts.find(([w]) => w === word);
  return ((found ? found[1] : 0) / point.words) * 1000;
}

function paintChange(node, change, title) {
  node.textContent = change ? change.text : '';
  node.className = change ? `coach-change change-${change.kind}` : 'coach-change';
  node.title = change && title ? title : '';
}

function drawFillerCard() {
  const card = $('fillerHistoryCard');
  card.hidden = coach.fillerPoints.length === 0;
  if (card.hidden) return;
  const points = inRange(coach.fillerPoints, coach.fillerRange, Date.now() / 1000, (p) => p.time);
  const chart = $('fhChart');
  const rows = $('fhWords');
  const table = $('fhTable');
  chart.replaceChildren();
  rows.replaceChildren();
  table.replaceChildren();
  table.hidden = !coach.table;
  if (points.length === 0) {
    $('fhRate').textContent = '—';
    paintChange($('fhDelta'), null);
    chart.append(el('div', 'coach-chart-empty', 'No analysis in this range yet.'));
    $('fhNote').textContent = '';
    return;
  }
  const first = points[0];
  const last = points[points.length - 1];
  $('fhRate').textContent = formatFillerRate(last.rate);
  paintChange($('fhDelta'), changeRule(first.rate, last.rate), `Compared with ${shortDate(localDate(first.date))}`);
  const span = coach.fillerRange ? `the last ${coach.fillerRange} days` : 'all time';
  const mean = Math.round(points.reduce((s, p) => s + p.words, 0) / points.length);
  $('fhNote').textContent = points.length === 1
    ? `One measurement in ${span}. A new point is added automatically every ~2,000 words you dictate.`
    : `${points.length} measurements across ${span} · ~${mean.toLocaleString()} words each, counted exactly and never overlapping.`;
  drawFillerChart(chart, points);
  drawFillerWords(rows, points);
  if (coach.table) drawFillerTable(table, points);
}

function drawFillerChart(area, points) {
  const w = chartWidth(area, 580);
  const h = 148;
  const [x0, x1, y0, y1] = [34, w - 14, 16, 120];
  const top0 = Math.max(1, ...points.map((p) => p.rate));
  const step = niceStep(top0, 4);
  const top = Math.ceil(top0 / step) * step;
  const svg = svgEl('svg', { class: 'coach-svg', width: w, height: h, viewBox: `0 0 ${w} ${h}` });
  const yOf = (v) => y1 - (v / top) * (y1 - y0);
  for (let v = 0; v <= top + step / 1e6; v += step) {
    const y = yOf(v);
    svg.append(svgEl('line', { class: 'grid', x1: x0, x2: x1, y1: y, y2: y }),
      svgEl('text', { class: 'axis', x: x0 - 6, y: y + 3, 'text-anchor': 'end' }, step < 1 ? v.toFixed(1) : String(Math.round(v))));
  }
  const xs = spreadX(points.length, x0, x1);
  const ys = points.map((p) => yOf(p.rate));
  if (points.length > 1) {
    const line = xs.map((x, i) => `${x},${ys[i]}`).join(' ');
    svg.append(svgEl('polygon', { class: 'area', points: `${xs[0]},${y1} ${line} ${xs[xs.length - 1]},${y1}` }),
      svgEl('polyline', { class: 'line', points: line, 'stroke-width': 2 }));
  }
  points.forEach((_, i) => svg.append(svgEl('circle', { class: 'dot', cx: xs[i], cy: ys[i], r: i === points.length - 1 ? 4.5 : 3.5 })));
  const lastI = points.length - 1;
  svg.append(svgEl('text', { class: 'value', x: xs[lastI], y: ys[lastI] - 9, 'text-anchor': 'middle' }, formatFillerRate(points[lastI].rate)));
  for (const i of labelIndices(points.length)) {
    svg.append(svgEl('text', { class: 'axis', x: xs[i], y: h - 6, 'text-anchor': 'middle' }, shortDate(localDate(points[i].date))));
  }
  const guide = svgEl('line', { class: 'guide', y1: y0, y2: y1, visibility: 'hidden' });
  svg.append(guide);
  const tip = el('div', 'coach-tip');
  tip.hidden = true;
  area.style.position = 'relative';
  area.append(svg, tip);
  svg.addEventListener('mousemove', (e) => {
    const box = svg.getBoundingClientRect();
    const x = e.clientX - box.left;
    let best = 0;
    for (let i = 1; i < xs.length; i += 1) if (Math.abs(xs[i] - x) < Math.abs(xs[best] - x)) best = i;
    const p = points[best];
    guide.setAttribute('x1', xs[best]);
    guide.setAttribute('x2', xs[best]);
    guide.setAttribute('visibility', 'visible');
    tip.replaceChildren(el('strong', '', shortDate(localDate(p.date))), el('div', '', `${formatFillerRate(p.rate)} per 1,000 words`),
      el('div', '', `${p.total} fillers in ${p.words.toLocaleString()} words`));
    const topWords = [...p.counts].sort((a, b) => b[1] - a[1]).slice(0, 3);
    if (p.total > 0 && topWords.length) tip.append(el('div', 'coach-tip-words', topWords.map(([word, c]) => `${word} ${c}`).join(' · ')));
    tip.hidden = false;
    tip.style.left = `${Math.min(w - 60, Math.max(60, xs[best]))}px`;
  });
  svg.addEventListener('mouseleave', () => {
    guide.setAttribute('visibility', 'hidden');
    tip.hidden = true;
  });
}

function drawFillerWords(area, points) {
  const last = points[points.length - 1];
  const words = last.counts.map((c, i) => [...c, i]).sort((a, b) => b[1] - a[1] || a[2] - b[2]).slice(0, 6);
  if (words.length === 0) {
    area.append(el('div', 'coach-none', 'No filler words detected in this range — nice.'));
    return;
  }
  area.append(el('div', 'coach-sub', `Per word · rate per 1,000 words · change across ${coach.fillerRange ? `${coach.fillerRange} days` : 'all time'}`));
  const series = words.map(([word]) => points.map((p) => wordRate(p, word)));
  const peak = Math.max(0.001, ...series.flat());
  words.forEach(([word, count], k) => {
    const rates = series[k];
    const row = el('div', 'fh-word');
    const spark = svgEl('svg', { class: 'fh-spark', width: 108, height: 26, viewBox: '0 0 108 26' });
    const xs = spreadX(rates.length, 3, 105);
    const ys = rates.map((r) => 22 - (r / peak) * 17);
    if (rates.length > 1) spark.append(svgEl('polyline', { class: 'line', points: xs.map((x, i) => `${x},${ys[i]}`).join(' '), 'stroke-width': 1.5 }));
    spark.append(svgEl('circle', { class: 'dot', cx: xs[xs.length - 1], cy: ys[ys.length - 1], r: 2.5 }));
    const change = el('span', 'coach-change');
    paintChange(change, changeRule(rates[0], rates[rates.length - 1]));
    row.append(el('span', 'fh-word-name', word), spark, el('span', 'fh-word-rate', formatFillerRate(rates[rates.length - 1])),
      el('span', 'fh-word-count', `${count}×`), change);
    area.append(row);
  });
}

function drawFillerTable(area, points) {
  const sums = new Map();
  for (const p of points) for (const [word, c] of p.counts) sums.set(word, (sums.get(word) ?? 0) + c);
  const order = [...sums.keys()].map((w, i) => [w, sums.get(w), i]).sort((a, b) => b[1] - a[1] || a[2] - b[2]).map(([w]) => w);
  const table = el('table', 'fh-grid');
  const head = el('tr');
  for (const title of ['Date', 'Per 1,000', 'Total', ...order]) head.append(el('th', '', title));
  table.append(head);
  for (const p of [...points].reverse()) {
    const row = el('tr');
    const counts = new Map(p.counts);
    row.append(el('td', '', shortDate(localDate(p.date))), el('td', '', formatFillerRate(p.rate)), el('td', '', String(p.total)));
    for (const word of order) row.append(el('td', '', String(counts.get(word) ?? 0)));
    table.append(row);
  }
  area.append(table);
}

// ---- Vocabulary card ----

async function reloadVocabCard() {
  let stats = null;
  try {
    stats = await api.vocabulary();
  } catch {
    stats = null;
  }
  coach.vocab = stats && Array.isArray(stats.windows) && stats.windows.length > 0 ? stats : null;
  drawVocabCard();
}

function drawVocabCard() {
  const card = $('vocabCard');
  const v = coach.vocab;
  card.hidden = !v;
  if (!v) return;
  const windows = v.windows;
  const last = windows[windows.length - 1];
  $('vocabDistinct').textContent = String(last.distinct);
  paintChange($('vocabDelta'), vocabChange(windows, v.window_words));
  const fresh = Number(last.fresh) || 0;
  $('vocabNote').textContent =
    `${Number(v.distinct_words || 0).toLocaleString()} different words across ${thousandsText(Number(v.total_words) || 0)} spoken. ` +
    `Each point is one ${Number(v.window_words || 0).toLocaleString()}-word stretch, so the points compare like for like. ` +
    `${fresh} ${fresh === 1 ? 'word' : 'words'} in the latest stretch you had never used before.`;
  drawVocabChart($('vocabChart'), windows);
  drawVocabCurve($('vocabCurve'), Array.isArray(v.curve) ? v.curve : []);
  const c50 = Number(v.coverage_50) || 0;
  $('vocabCurveNote').textContent = c50
    ? `Half of everything you say comes from just ${c50} ${c50 === 1 ? 'word' : 'words'}; ${Number(v.coverage_90 || 0).toLocaleString()} cover 90%. The faster this drops, the more you lean on the same handful.`
    : '';
  drawVocabLists();
}

function drawVocabChart(area, windows) {
  area.replaceChildren();
  const w = chartWidth(area, 580);
  const h = 148;
  const [x0, x1, y0, y1] = [34, w - 14, 16, 120];
  const values = windows.map((x) => Number(x.distinct) || 0);
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  const pad = Math.max(4, (hi - lo) * 0.35);
  const step = niceStep(hi - lo + 2 * pad, 4);
  const bottom = Math.max(0, Math.floor((lo - pad) / step) * step);
  const top = Math.ceil((hi + pad) / step) * step;
  const span = Math.max(step, top - bottom);
  const yOf = (v) => y1 - ((v - bottom) / span) * (y1 - y0);
  const svg = svgEl('svg', { class: 'coach-svg', width: w, height: h, viewBox: `0 0 ${w} ${h}` });
  for (let i = 0; i <= Math.round(span / step); i += 1) {
    const v = bottom + i * step;
    svg.append(svgEl('line', { class: 'grid', x1: x0, x2: x1, y1: yOf(v), y2: yOf(v) }),
      svgEl('text', { class: 'axis', x: x0 - 6, y: yOf(v) + 3, 'text-anchor': 'end' }, String(Math.round(v * 100) / 100)));
  }
  const xs = spreadX(values.length, x0, x1);
  if (values.length > 1) svg.append(svgEl('polyline', { class: 'line', points: xs.map((x, i) => `${x},${yOf(values[i])}`).join(' '), 'stroke-width': 2 }));
  const tip = el('div', 'coach-tip');
  tip.hidden = true;
  values.forEach((v, i) => {
    const dot = svgEl('circle', { class: 'dot', cx: xs[i], cy: yOf(v), r: i === values.length - 1 ? 4.5 : 3.5 });
    dot.addEventListener('mouseenter', () => {
      tip.replaceChildren(el('strong', '', `${v} different words`), el('div', '', `${windows[i].fresh} never used before`),
        el('div', 'coach-tip-date', String(windows[i].end_date ?? '')));
      tip.style.left = `${Math.min(xs[i], w - 140)}px`;
      tip.style.top = `${yOf(v) - 66}px`;
      tip.hidden = false;
    });
    dot.addEventListener('mouseleave', () => {
      tip.hidden = true;
    });
    svg.append(dot);
  });
  const lastI = values.length - 1;
  svg.append(svgEl('text', { class: 'value', x: xs[lastI], y: yOf(values[lastI]) - 9, 'text-anchor': 'middle' }, String(values[lastI])),
    svgEl('text', { class: 'axis', x: x0, y: h - 6 }, String(windows[0].end_date ?? '')),
    svgEl('text', { class: 'axis', x: x1, y: h - 6, 'text-anchor': 'end' }, String(windows[lastI].end_date ?? '')));
  area.style.position = 'relative';
  area.append(svg, tip);
}

function drawVocabCurve(area, curve) {
  area.replaceChildren();
  if (curve.length === 0) return;
  const w = chartWidth(area, 300);
  const h = 132;
  const [x0, x1, y0, y1] = [30, w - 10, 12, 108];
  const counts = curve.map((c) => Number(c.count) || 0);
  const most = Math.max(1, ...counts);
  const l = Math.max(Math.log10(most), 0.001);
  const yOf = (v) => y0 + (1 - Math.log10(Math.max(1, v)) / l) * (y1 - y0);
  const svg = svgEl('svg', { class: 'coach-svg', width: w, height: h, viewBox: `0 0 ${w} ${h}` });
  for (let e = 0; e <= Math.ceil(l); e += 1) {
    const v = 10 ** e;
    if (v > 1.4 * most) break;
    svg.append(svgEl('line', { class: 'grid', x1: x0, x2: x1, y1: yOf(v), y2: yOf(v) }),
      svgEl('text', { class: 'axis', x: x0 - 4, y: yOf(v) + 3, 'text-anchor': 'end' }, String(v)));
  }
  const slot = (x1 - x0) / counts.length;
  const barW = Math.max(1, slot - 1);
  counts.forEach((c, i) => {
    const y = Math.min(yOf(c), y1 - 1);
    svg.append(svgEl('rect', { class: 'bar', x: x0 + slot * (i + 0.5) - barW / 2, y, width: barW, height: y1 - y }));
  });
  svg.append(svgEl('text', { class: 'axis', x: x0, y: h - 6 }, 'most used'), svgEl('text', { class: 'axis', x: x1, y: h - 6, 'text-anchor': 'end' }, `rank ${counts.length}`));
  area.append(svg);
}

function drawVocabLists() {
  const area = $('vocabLists');
  area.replaceChildren();
  const v = coach.vocab;
  const list = (coach.vocabAll ? v.top_overall : v.top_content) ?? [];
  area.append(el('div', 'coach-sub', coach.vocabAll ? 'Every word, most used first' : 'Words you lean on'));
  const ul = el('ul', 'coach-list');
  if (list.length === 0) ul.append(el('li', 'coach-none', 'Not enough speech yet.'));
  for (const item of list.slice(0, 8)) {
    const li = el('li', 'coach-row');
    li.append(el('span', 'coach-row-word', String(item.word ?? '')), el('span', 'coach-row-value', String(item.count ?? '')));
    ul.append(li);
  }
  area.append(ul);
  const rare = Array.isArray(v.rare_content) ? v.rare_content : [];
  if (rare.length > 0) {
    area.append(el('div', 'coach-sub', 'Used once, then never again'));
    const chips = el('div', 'vocab-chips');
    for (const word of rare.slice(0, 12)) chips.append(el('span', 'vocab-chip', String(word)));
    area.append(chips, el('p', 'coach-note',
      `${Number(v.used_once || 0).toLocaleString()} of your words appear exactly once. Bringing a few back is the cheapest way to widen the line above.`));
  }
  const toggle = $('vocabWordsToggle');
  toggle.classList.toggle('active', coach.vocabAll);
  toggle.setAttribute('aria-pressed', String(coach.vocabAll));
  toggle.textContent = coach.vocabAll ? 'Content' : 'Words';
}

// ---- The automatic analysis and the badge ----

export function hideCoachBadge() {
  const badge = $('coachNavBadge');
  if (badge) badge.hidden = true;
}

// Run by every Home refresh, in this order, with the lifetime word total.
export function coachBaseUpdate(words) {
  coach.latestWords = Number(words) || 0;
  if (readBase() === null) storeBase(coach.latestWords);
}

export function coachBadgeUpdate() {
  const badge = $('coachNavBadge');
  if (badge) badge.hidden = newWords() < COACH_BADGE_WORDS;
}

export async function coachAutoAnalysis() {
  if (!autoRunDue({ running: coach.running, newWords: newWords(), shown: coach.shown, today: dayKey(new Date()) })) return;
  coach.running = true;
  const shownAtStart = viewShown('coach');
  const status = $('coachStatus');
  if (shownAtStart) {
    status.textContent = 'Auto-analyzing…';
    status.classList.remove('error');
  }
  try {
    const analysis = await api.analyzeLanguage();
    if (coach.latestWords !== null) storeBase(coach.latestWords);
    coachBadgeUpdate();
    peers.loadHomeFillers().catch(() => {});
    if (shownAtStart) {
      drawAnalysis(analysis);
      status.textContent = '';
      try {
        const history = await api.getCoachHistory();
        coach.history = Array.isArray(history) ? history : [];
      } catch {
        // The card keeps what it showed.
      }
      drawScoreHistory();
      reloadFillerCard();
      reloadVocabCard();
    }
  } catch (e) {
    if (shownAtStart) {
      status.textContent = truncate(String(e ?? ''), 240);
      status.classList.add('error');
    }
  } finally {
    coach.running = false;
  }
}

// ---- Wiring ----

function markRange(group, days) {
  for (const b of group.querySelectorAll('.coach-range-btn')) {
    b.classList.toggle('active', Number(b.dataset.range) === days);
    b.setAttribute('aria-pressed', String(Number(b.dataset.range) === days));
  }
}

export function wireCoachControls() {
  const group = document.querySelector('.coach-range[data-card="history"]');
  group?.addEventListener('click', (e) => {
    const button = e.target.closest('.coach-range-btn');
    if (!button) return;
    coach.historyRange = Number(button.dataset.range);
    markRange(group, coach.historyRange);
    drawScoreHistory();
  });
}

export function wireFillerChart() {
  const group = document.querySelector('.coach-range[data-card="filler"]');
  group?.addEventListener('click', (e) => {
    const button = e.target.closest('.coach-range-btn');
    if (!button) return;
    coach.fillerRange = Number(button.dataset.range);
    markRange(group, coach.fillerRange);
    drawFillerCard();
  });
  const toggle = $('fhTableToggle');
  toggle?.addEventListener('click', () => {
    coach.table = !coach.table;
    toggle.classList.toggle('active', coach.table);
    toggle.setAttribute('aria-pressed', String(coach.table));
    drawFillerCard();
  });
  window.addEventListener('resize', () => {
    if (viewShown('coach') && !$('fillerHistoryCard').hidden) drawFillerCard();
  });
}

export function wireVocabToggle() {
  $('vocabWordsToggle')?.addEventListener('click', () => {
    coach.vocabAll = !coach.vocabAll;
    if (coach.vocab) drawVocabLists();
  });
}
