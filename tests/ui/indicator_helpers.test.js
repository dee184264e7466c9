// The indicator's pure helpers: meter, clock and drag arithmetic.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { litSegments, segmentHeight, formatElapsed, dragTarget } from '../../pages/indicator/indicator.js';

test('meter lights level x 8 x 1.4 segments, halves up, with capped heights', () => {
  const cases = [
    { level: 0, lit: 0, heights: [4, 4, 4, 4, 4, 4, 4, 4] },
    { level: 0.0446, lit: 0, heights: [4, 4, 4, 4, 4, 4, 4, 4] },
    { level: 0.045, lit: 1, heights: [5.35, 4, 4, 4, 4, 4, 4, 4] },
    { level: 0.05, lit: 1, heights: [5.5, 4, 4, 4, 4, 4, 4, 4] },
    { level: 0.3, lit: 3, heights: [13, 14, 15, 4, 4, 4, 4, 4] },
    { level: 0.67, lit: 8, heights: [18, 18, 18, 18, 18, 18, 18, 18] },
    { level: 1, lit: 11, heights: [18, 18, 18, 18, 18, 18, 18, 18] },
  ];
  for (const c of cases) {
    assert.equal(litSegments(c.level), c.lit, `lit at ${c.level}`);
    const heights = [...Array(8).keys()].map((i) => segmentHeight(c.level, i));
    heights.forEach((h, i) => assert.ok(Math.abs(h - c.heights[i]) < 1e-9, `segment ${i} at ${c.level}: ${h}`));
  }
});

test('clock shows whole minutes and seconds, minutes uncapped', () => {
  const cases = [
    [0, '00:00'],
    [999, '00:00'],
    [59_999, '00:59'],
    [60_000, '01:00'],
    [65_432, '01:05'],
    [6_000_000, '100:00'],
    [6_005_000, '100:05'],
  ];
  for (const [ms, text] of cases) assert.equal(formatElapsed(ms), text, `${ms} ms`);
});

test('drag scales the pointer move by the device pixel ratio and rounds', () => {
  const cases = [
    { ratio: 1.5, from: { x: 100, y: 20 }, to: { x: 110, y: 20 }, want: { x: 715, y: 24 } },
    { ratio: 1, from: { x: 100, y: 20 }, to: { x: 90, y: 35 }, want: { x: 690, y: 39 } },
    { ratio: 0, from: { x: 0, y: 0 }, to: { x: 3, y: 4 }, want: { x: 703, y: 28 } },  // 0 counts as 1
    { ratio: undefined, from: { x: 0, y: 0 }, to: { x: 1, y: 1 }, want: { x: 701, y: 25 } },
    { ratio: 1.25, from: { x: 0, y: 0 }, to: { x: 1, y: -1 }, want: { x: 701, y: 23 } },  // 701.25, 22.75
  ];
  for (const c of cases) {
    assert.deepEqual(dragTarget({ x: 700, y: 24 }, c.from, c.to, c.ratio), c.want, JSON.stringify(c));
  }
});
