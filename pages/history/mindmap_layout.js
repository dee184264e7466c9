// The Mind Map's force layout and view geometry, free of the DOM so node can test it.
// Nodes are plain objects {slug, title, degree, words, x, y, vx, vy, r} in world units;
// the view transform {x, y, scale} puts the world origin at the canvas centre plus
// (x, y) CSS pixels.

const LAYOUT_REPULSION = 2600;
const LAYOUT_SPRING = 0.6;
const LAYOUT_STEP_CAP = 12;
const LAYOUT_GRAVITY = 0.012;
const LAYOUT_DAMPING = 0.72;

// The temperature falls by this factor per simulated frame and the layout rests at or
// below LAYOUT_REST: 412 frames after a load.
export const LAYOUT_COOLING = 0.985;
export const LAYOUT_REST = 0.002;
export const ZOOM_MIN = 0.3;
export const ZOOM_MAX = 3.2;

export function nodeRadius(degree, words) {
  const d = Number(degree) || 0;
  const w = Number(words) || 0;
  return Math.min(17, 4.5 + 2.4 * Math.sqrt(d) + Math.min(3, w / 250));
}

// The received nodes in their order, each keeping the place of an earlier node of the
// same slug or put on one of seven rings with a little jitter; all at rest.
export function placeGraphNodes(previous, received, random = Math.random) {
  const bySlug = new Map();
  for (const node of previous ?? []) bySlug.set(node.slug, node);
  const n = received.length;
  return received.map((node, i) => {
    const old = bySlug.get(node.slug);
    let x;
    let y;
    if (old) {
      x = old.x;
      y = old.y;
    } else {
      const theta = (i / Math.max(1, n)) * 2 * Math.PI;
      const ring = 120 + (i % 7) * 30;
      x = Math.cos(theta) * ring + (random() - 0.5) * 40;
      y = Math.sin(theta) * ring + (random() - 0.5) * 40;
    }
    return {
      slug: String(node.slug ?? ''),
      title: String(node.title ?? ''),
      degree: Number(node.degree) || 0,
      words: Number(node.words) || 0,
      x,
      y,
      vx: 0,
      vy: 0,
      r: nodeRadius(node.degree, node.words),
    };
  });
}

// For each node position, the set of positions it shares an edge with.
export function graphAdjacency(count, edges) {
  const sets = Array.from({ length: count }, () => new Set());
  for (const { a, b } of edges) {
    sets[a]?.add(b);
    sets[b]?.add(a);
  }
  return sets;
}

// One simulated frame at temperature t: repulsion between every pair, a spring along
// every edge, then gravity, damping and the speed cap. Moves the nodes in place.
export function layoutStep(nodes, edges, t, random = Math.random) {
  const n = nodes.length;
  for (let i = 0; i < n; i += 1) {
    const p = nodes[i];
    for (let j = i + 1; j < n; j += 1) {
      const q = nodes[j];
      let dx = p.x - q.x;
      let dy = p.y - q.y;
      let d2 = dx * dx + dy * dy;
      if (d2 < 100) {
        // Too close to tell a direction: push apart in a random one.
        dx = random() - 0.5;
        dy = random() - 0.5;
        d2 = 100;
      }
      const d = Math.sqrt(d2);
      const f = (LAYOUT_REPULSION / d2) * t;
      const fx = (dx / d) * f;
      const fy = (dy / d) * f;
      p.vx += fx;
      p.vy += fy;
      q.vx -= fx;
      q.vy -= fy;
    }
  }
  for (const { a, b } of edges) {
    const na = nodes[a];
    const nb = nodes[b];
    if (!na || !nb) continue;
    const sx = nb.x - na.x;
    const sy = nb.y - na.y;
    const dist = Math.max(1, Math.hypot(sx, sy));
    const rest = 120 + na.r + nb.r;
    const da = Math.max(1, na.degree);
    const db = Math.max(1, nb.degree);
    const k = LAYOUT_SPRING / Math.min(da, db);
    let m = ((dist - rest) / dist) * t * k;
    if (Math.abs(m * dist) > LAYOUT_STEP_CAP) m = (m * LAYOUT_STEP_CAP) / Math.abs(m * dist);
    // Each end moves by the share the other end's degree gives it: a leaf tied to a
    // hub moves, the hub hardly does.
    const h = da / (da + db);
    nb.vx -= sx * m * h;
    nb.vy -= sy * m * h;
    na.vx += sx * m * (1 - h);
    na.vy += sy * m * (1 - h);
  }
  for (const p of nodes) {
    p.vx -= p.x * LAYOUT_GRAVITY * t;
    p.vy -= p.y * LAYOUT_GRAVITY * t;
    p.vx *= LAYOUT_DAMPING;
    p.vy *= LAYOUT_DAMPING;
    const speed = Math.hypot(p.vx, p.vy);
    if (speed > LAYOUT_STEP_CAP) {
      p.vx = (p.vx / speed) * LAYOUT_STEP_CAP;
      p.vy = (p.vy / speed) * LAYOUT_STEP_CAP;
    }
    p.x += p.vx;
    p.y += p.vy;
  }
}

// The view transform that fits every circle into a w by h card with 54 px margins, or
// null when there is nothing to fit.
export function fitTransform(nodes, w, h) {
  if (nodes.length === 0 || w < 20 || h < 20) return null;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of nodes) {
    minX = Math.min(minX, p.x - p.r);
    maxX = Math.max(maxX, p.x + p.r);
    minY = Math.min(minY, p.y - p.r);
    maxY = Math.max(maxY, p.y + p.r);
  }
  const scale = Math.max(0.25, Math.min((w - 108) / Math.max(1, maxX - minX), (h - 108) / Math.max(1, maxY - minY), 1.6));
  return { x: -((minX + maxX) / 2) * scale, y: -((minY + maxY) / 2) * scale, scale };
}

// The world point under a client position, for a canvas whose bounding box is `rect`.
export function toWorld(view, cx, cy, rect) {
  return {
    x: (cx - rect.left - rect.width / 2 - view.x) / view.scale,
    y: (cy - rect.top - rect.height / 2 - view.y) / view.scale,
  };
}

// The position of the topmost node whose centre lies within r + 5 of (x, y); -1 for none.
export function hitTest(nodes, x, y) {
  for (let i = nodes.length - 1; i >= 0; i -= 1) {
    const p = nodes[i];
    const dx = p.x - x;
    const dy = p.y - y;
    if (dx * dx + dy * dy <= (p.r + 5) * (p.r + 5)) return i;
  }
  return -1;
}

// One wheel step at (px, py) relative to the canvas centre: the scale within its bounds,
// the offset moved so that the world point under the pointer stays there.
export function zoomAround(view, px, py, deltaY) {
  const factor = deltaY < 0 ? 1.12 : 1 / 1.12;
  const scale = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, view.scale * factor));
  return {
    x: px - ((px - view.x) / view.scale) * scale,
    y: py - ((py - view.y) / view.scale) * scale,
    scale,
  };
}

// Whether node i's title is drawn: the highlighted node and its neighbours always;
// with nothing highlighted, the well-linked nodes, and every node when zoomed in.
export function showsLabel(i, degree, highlighted, neighbours, scale) {
  if (i === highlighted || neighbours.has(i)) return true;
  return highlighted === -1 && (degree >= 3 || scale > 1.35);
}
