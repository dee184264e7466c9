// The Mind Map's layout, geometry and reader markup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  nodeRadius,
  placeGraphNodes,
  graphAdjacency,
  layoutStep,
  fitTransform,
  toWorld,
  hitTest,
  zoomAround,
  showsLabel,
  LAYOUT_COOLING,
  LAYOUT_REST,
} from '../../pages/history/mindmap_layout.js';
import { renderWikiMarkdown } from '../../pages/history/wiki_markdown.js';

const close = (actual, want, eps, what) => assert.ok(Math.abs(actual - want) <= eps, `${what}: ${actual} is not ${want}`);
const node = (x, y, extra = {}) => ({ slug: `n${x},${y}`, title: '', degree: 0, words: 0, x, y, vx: 0, vy: 0, r: 4.5, ...extra });
const half = () => 0.5;

test('node radius grows with links and words and stops at 17', () => {
  const cases = [
    [0, 0, 4.5],
    [1, 100, 7.3],
    [4, 0, 9.3],
    [0, 10_000, 7.5],
    [16, 750, 17],
    [100, 0, 17],
  ];
  for (const [degree, words, want] of cases) close(nodeRadius(degree, words), want, 1e-9, `${degree}/${words}`);
});

test('new nodes start on seven rings with jitter; a known slug keeps its place; all start at rest', () => {
  // One node: θ = 0 on the ring of 120, within 20 of (120, 0) either way.
  for (const r of [0, 0.999999]) {
    const [p] = placeGraphNodes([], [{ slug: 'a', title: 'A', degree: 0, words: 0 }], () => r);
    assert.ok(p.x >= 100 && p.x <= 140 && p.y >= -20 && p.y <= 20, `${p.x}, ${p.y}`);
  }
  const eight = placeGraphNodes([], Array.from({ length: 8 }, (_, i) => ({ slug: `s${i}`, degree: 0, words: 0 })), half);
  close(Math.hypot(eight[7].x, eight[7].y), 120, 1e-9, 'node 7 on the inner ring');
  close(Math.hypot(eight[6].x, eight[6].y), 300, 1e-9, 'node 6 on the outer ring');
  close(Math.atan2(eight[2].y, eight[2].x), (2 / 8) * 2 * Math.PI, 1e-9, 'node 2 a quarter round');

  const previous = [{ ...eight[3], vx: 5, vy: -5 }];
  const again = placeGraphNodes(previous, [{ slug: 'new', degree: 1, words: 100 }, { slug: 's3', degree: 0, words: 0 }], half);
  assert.deepEqual([again[1].x, again[1].y, again[1].vx, again[1].vy], [eight[3].x, eight[3].y, 0, 0]);
  close(again[0].r, 7.3, 1e-9, 'radius of the new node');
  assert.deepEqual([again[0].vx, again[0].vy], [0, 0]);
});

test('adjacency holds both ends of every edge', () => {
  const sets = graphAdjacency(4, [{ a: 0, b: 2 }, { a: 1, b: 2 }]);
  assert.deepEqual(sets.map((s) => [...s].sort()), [[2], [2], [0, 1], []]);
});

test('the layout pushes a pair on the same spot apart, pulls lone nodes in, and settles after 412 frames', () => {
  // Same spot: the direction is random, the push is the same size for both ends.
  const pair = [node(5, 5), node(5, 5)];
  const randoms = [0.9, 0.5];
  layoutStep(pair, [], 1, () => randoms.shift() ?? 0.5);
  assert.ok(pair[0].x > 5 && pair[1].x < 5, `${pair[0].x} / ${pair[1].x}`);
  close((pair[0].x + pair[1].x) / 2, 5 - 5 * 0.012 * 0.72, 1e-9, 'equal and opposite pushes');
  close(pair[0].y, 5 - 5 * 0.012 * 0.72, 1e-9, 'no push across the random direction but gravity');

  // A lone node drifts towards the origin.
  const lone = [node(120, 0)];
  for (let i = 0; i < 50; i += 1) layoutStep(lone, [], 1, half);
  assert.ok(lone[0].x < 120 && lone[0].x > 0, `${lone[0].x}`);

  let frames = 0;
  for (let t = 1; t > LAYOUT_REST; t *= LAYOUT_COOLING) frames += 1;
  assert.equal(frames, 412);
});

test('a spring moves the leaf, hardly the hub, and no end by more than 12 per frame', () => {
  // A hub of degree 9 and a leaf 300 apart: far past the rest length.
  const nodes = [node(0, 0, { degree: 9 }), node(300, 0, { degree: 1 })];
  const hubBefore = nodes[0].x;
  // Springs alone: take out the pair's repulsion and gravity by comparing with a run without the edge.
  const plain = [node(0, 0, { degree: 9 }), node(300, 0, { degree: 1 })];
  layoutStep(nodes, [{ a: 0, b: 1 }], 1, half);
  layoutStep(plain, [], 1, half);
  const hubMove = nodes[0].x - plain[0].x;
  const leafMove = plain[1].x - nodes[1].x;
  assert.ok(leafMove > 0 && hubMove > 0, `${leafMove} / ${hubMove}`);
  close(leafMove / hubMove, 9, 1e-6, 'the leaf takes nine tenths');
  close((leafMove + hubMove) / 0.72, 12, 1e-6, 'the correction is capped at 12');
  assert.ok(nodes[0].x - hubBefore < 2);

  // No node moves faster than 12 per frame, however strong the push.
  const crowd = [node(0, 0), node(10.5, 0), node(0, 10.5)];
  layoutStep(crowd, [], 1, half);
  for (const p of crowd) assert.ok(Math.hypot(p.vx, p.vy) <= 12 + 1e-9);
});

test('auto-fit centres the circles with 54 px margins, between 0.25 and 1.6', () => {
  const one = [node(120, 0)];
  assert.deepEqual(fitTransform(one, 800, 500), { x: -192, y: -0, scale: 1.6 });
  // 1000 wide: (800 − 108) ÷ 1009.
  const wide = [node(-500, 0), node(500, 0)];
  const fit = fitTransform(wide, 800, 500);
  close(fit.scale, 692 / 1009, 1e-12, 'scale');
  assert.equal(fit.x, -0 * fit.scale);
  assert.equal(fitTransform([node(-5000, 0), node(5000, 0)], 800, 500).scale, 0.25);
  for (const [nodes, w, h] of [[[], 800, 500], [one, 19, 500], [one, 800, 19]]) assert.equal(fitTransform(nodes, w, h), null);
});

test('the pointer maps to world points; the topmost circle within r + 5 is hit', () => {
  const view = { x: 40, y: -20, scale: 2 };
  const rect = { left: 100, top: 50, width: 800, height: 400 };
  assert.deepEqual(toWorld(view, 100 + 400 + 40 + 30, 50 + 200 - 20 - 10, rect), { x: 15, y: -5 });

  const nodes = [node(0, 0), node(6, 0), node(100, 100, { r: 10 })];
  const cases = [
    [3, 0, 1],
    [-9, 0, 0],
    [-9.6, 0, -1],
    [100, 115, 2],
    [100, 115.1, -1],
  ];
  for (const [x, y, want] of cases) assert.equal(hitTest(nodes, x, y), want, `${x}, ${y}`);
});

test('wheel steps zoom by 1.12 within 0.3 and 3.2 and keep the point under the pointer', () => {
  const steps = (deltaY, count) => {
    let view = { x: 0, y: 0, scale: 1 };
    for (let i = 0; i < count; i += 1) view = zoomAround(view, 0, 0, deltaY);
    return view.scale;
  };
  close(steps(100, 10), 0.322, 0.001, 'ten steps out');
  assert.equal(steps(100, 11), 0.3);
  close(steps(-100, 10), 3.106, 0.001, 'ten steps in');
  assert.equal(steps(-100, 11), 3.2);

  const before = { x: 30, y: -40, scale: 1.5 };
  const after = zoomAround(before, 120, 80, -1);
  close(after.scale, 1.68, 1e-12, 'scale');
  for (const axis of ['x', 'y']) {
    const p = axis === 'x' ? 120 : 80;
    close((p - after[axis]) / after.scale, (p - before[axis]) / before.scale, 1e-9, axis);
  }
});

test('labels: well-linked nodes at rest, every node zoomed in, the highlight and its neighbours', () => {
  const neighbours = new Set([4]);
  const cases = [
    [0, 3, -1, new Set(), 1, true],
    [0, 2, -1, new Set(), 1, false],
    [0, 2, -1, new Set(), 1.35, false],
    [0, 2, -1, new Set(), 1.36, true],
    [2, 0, 2, neighbours, 1, true],
    [4, 0, 2, neighbours, 1, true],
    [5, 9, 2, neighbours, 3, false],
  ];
  for (const [i, degree, highlighted, set, scale, want] of cases) {
    assert.equal(showsLabel(i, degree, highlighted, set, scale), want, JSON.stringify([i, degree, highlighted, scale]));
  }
});

test('renderWikiMarkdown builds headings, lists, paragraphs, links and inline marks from escaped text', () => {
  const link = (slug, text) => `<a class="mind-link" href="#${slug}" data-slug="${slug}">${text}</a>`;
  const cases = [
    ['# Plan\n- one\n- two\ntext\n\nnext', '<h3>Plan</h3><ul><li>one</li><li>two</li><p>text</p></ul><p>next</p>'],
    ['[[morning-run]]', `<p>${link('morning-run', 'morning run')}</p>`],
    ['[[morning-run|my runs]]', `<p>${link('morning-run', 'my runs')}</p>`],
    ['[[ Morning Run | my runs ]]', `<p>${link('Morning Run', 'my runs')}</p>`],
    ['## Two\n#### Four\n##### five', '<h4>Two</h4><h4>Four</h4><p>##### five</p>'],
    ['-item\n* star\n• dot', '<p>-item</p><ul><li>star</li><li>dot</li></ul>'],
    ['a line\n  joined  \n\n\n', '<p>a line joined</p>'],
    ['**bold** and *it* and `co*de*` but a*b* stays', '<p><strong>bold</strong> and <em>it</em> and <code>co*de*</code> but a*b* stays</p>'],
    ['*start* of line', '<p><em>start</em> of line</p>'],
    ['- **x** [[a-b]] `y`', `<ul><li><strong>x</strong> ${link('a-b', 'a b')} <code>y</code></li></ul>`],
    ['<script>alert(1)</script>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
    ['<img src=x onerror=alert(1)>', '<p>&lt;img src=x onerror=alert(1)&gt;</p>'],
    ['[[x" onclick="a()]]', `<p>${link('x&quot; onclick=&quot;a()', 'x&quot; onclick=&quot;a()')}</p>`],
    ['[[a|]] [[]] [[b\nc]]', '<p>[[a|]] [[]] [[b c]]</p>'],
  ];
  for (const [text, want] of cases) assert.equal(renderWikiMarkdown(text), want, JSON.stringify(text));
});

test('link markup stays whole when slugs or labels hold formatting characters', () => {
  const cases = [
    ['[[a*b*c]] *x*', '<p><a class="mind-link" href="#a*b*c" data-slug="a*b*c">a*b*c</a> <em>x</em></p>'],
    ['see [[one_two_]] and [[**x**|**y**]]', '<p>see <a class="mind-link" href="#one_two_" data-slug="one_two_">one_two_</a> and <a class="mind-link" href="#**x**" data-slug="**x**">**y**</a></p>'],
    ['[[`q`]]`r`', '<p><a class="mind-link" href="#`q`" data-slug="`q`">`q`</a><code>r</code></p>'],
    // Italic does not open right after a link: only at the line's start or after white space.
    ['[[a]]*b*', '<p><a class="mind-link" href="#a" data-slug="a">a</a>*b*</p>'],
  ];
  for (const [text, want] of cases) assert.equal(renderWikiMarkdown(text), want, JSON.stringify(text));
});
