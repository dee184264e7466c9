// The Mind Map's layout on large wikis: small maps keep the exact pairwise repulsion,
// large ones an approximation close to it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { layoutStep, placeGraphNodes, EXACT_REPULSION_LIMIT } from '../../pages/history/mindmap_layout.js';

function seeded(seed) {
  return () => {
    seed = (seed * 16807) % 2147483647;
    return seed / 2147483647;
  };
}

// `count` nodes on the rings, a few steps into a layout, and `links` edges between them.
function warmGraph(count, links, steps = 30) {
  const random = seeded(count);
  const nodes = placeGraphNodes([], Array.from({ length: count }, (_, i) => ({ slug: `s${i}`, degree: 1 + (i % 5), words: 90 })), random);
  const edges = [];
  for (let k = 0; k < links; k += 1) {
    const a = Math.floor(random() * count);
    const b = Math.floor(random() ** 2 * count);
    if (a !== b) edges.push({ a: Math.min(a, b), b: Math.max(a, b) });
  }
  for (let s = 0; s < steps; s += 1) layoutStep(nodes, edges, 0.985 ** s, random, Infinity);
  return { nodes, edges };
}

const copy = (nodes) => nodes.map((p) => ({ ...p }));

test('up to the limit a step is the exact pairwise one, to the last bit', () => {
  for (const count of [2, 40, EXACT_REPULSION_LIMIT]) {
    const { nodes, edges } = warmGraph(count, count * 2);
    const usual = copy(nodes);
    const exact = copy(nodes);
    layoutStep(usual, edges, 0.5, seeded(1));
    layoutStep(exact, edges, 0.5, seeded(1), Infinity);
    assert.deepEqual(usual, exact, `${count} nodes`);
  }
});

test('above the limit the repulsion stays close to the exact sum', () => {
  // 2,000 nodes on a jittered grid, no two closer than 10: the exact sum has no random
  // pushes, so the two differ only by the approximation.
  const random = seeded(2);
  const nodes = Array.from({ length: 2000 }, (_, i) => ({
    slug: `s${i}`, title: '', degree: 0, words: 0, r: 4.5, vx: 0, vy: 0,
    x: (i % 50) * 20 + (random() - 0.5) * 8 - 500,
    y: Math.floor(i / 50) * 20 + (random() - 0.5) * 8 - 400,
  }));
  const approx = copy(nodes);
  const exact = copy(nodes);
  layoutStep(approx, [], 0.5, random);
  layoutStep(exact, [], 0.5, random, Infinity);
  let error = 0;
  let size = 0;
  for (let i = 0; i < exact.length; i += 1) {
    error += Math.hypot(approx[i].vx - exact[i].vx, approx[i].vy - exact[i].vy);
    size += Math.hypot(exact[i].vx, exact[i].vy);
  }
  assert.ok(error / size < 0.1, `relative error ${error / size}`);
});

test('a large map with many nodes on one spot pushes them apart and stays finite', () => {
  const random = seeded(3);
  const nodes = placeGraphNodes([], Array.from({ length: EXACT_REPULSION_LIMIT + 100 }, (_, i) => ({ slug: `s${i}`, degree: 0, words: 0 })), random);
  // Half of them on one spot, as a reload of pages dragged together could leave them.
  for (let i = 0; i < nodes.length; i += 2) Object.assign(nodes[i], { x: 5, y: 5 });
  for (let s = 0; s < 20; s += 1) layoutStep(nodes, [], 1, random);
  for (const p of nodes) assert.ok(Number.isFinite(p.x) && Number.isFinite(p.y), `${p.slug} at ${p.x}, ${p.y}`);
  const spots = new Set(nodes.filter((_, i) => i % 2 === 0).map((p) => `${p.x},${p.y}`));
  assert.ok(spots.size > nodes.length / 2 - 5, `${spots.size} places for ${nodes.length / 2} nodes`);
});
