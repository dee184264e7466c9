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

// Up to this many nodes the repulsion is summed exactly over every pair. Above it a
// quadtree (Barnes–Hut) lets each distant group of nodes push as one body at its centre
// of mass, so a step costs about n log n instead of n².
export const EXACT_REPULSION_LIMIT = 500;
// A group acts as one body once its cell's width is below this fraction of its distance.
const BARNES_HUT_THETA = 0.9;
// Nodes on one spot cannot be told apart by halving: below this depth a cell keeps a list.
const TREE_DEPTH_LIMIT = 40;

// One simulated frame at temperature t: repulsion between every pair, a spring along
// every edge, then gravity, damping and the speed cap. Moves the nodes in place.
// `exactUpTo` is the largest node count whose repulsion is summed exactly.
export function layoutStep(nodes, edges, t, random = Math.random, exactUpTo = EXACT_REPULSION_LIMIT) {
  if (nodes.length <= exactUpTo) repelExact(nodes, t, random);
  else repelApproximately(nodes, t, random);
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

// Repulsion summed over every pair i < j in list order, each pair pushed apart equally.
function repelExact(nodes, t, random) {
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
}

// The quadtree's storage, kept between steps so that a step allocates nothing. Cell c
// covers the square (cellX, cellY) to (cellX + cellW, cellY + cellW); `child` is the first of
// its four sub-cells (-1: a leaf), `head` the first node of a leaf's list (linked by
// `next`), and mass, sumX, sumY the count and position sum of the nodes below it.
const quad = { cells: 0, bodies: 0 };

function growQuadCells(cells) {
  const old = quad.cells;
  quad.cells = cells;
  for (const [name, Type] of [['cellX', Float64Array], ['cellY', Float64Array], ['cellW', Float64Array], ['mass', Float64Array], ['sumX', Float64Array], ['sumY', Float64Array], ['child', Int32Array], ['head', Int32Array]]) {
    const grown = new Type(cells);
    if (quad[name]) grown.set(quad[name].subarray(0, old));
    quad[name] = grown;
  }
}

function growQuadBodies(bodies) {
  quad.bodies = bodies;
  quad.x = new Float64Array(bodies);
  quad.y = new Float64Array(bodies);
  quad.next = new Int32Array(bodies);
  quad.stack = new Int32Array(4 * TREE_DEPTH_LIMIT + 8);
}

// Builds the quadtree over the nodes' positions; returns the number of cells.
function buildQuadtree(nodes) {
  const n = nodes.length;
  if (quad.bodies < n) growQuadBodies(n);
  if (quad.cells < 4 * n + 1) growQuadCells(4 * n + 1);
  const { x, y, next } = quad;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i < n; i += 1) {
    const px = nodes[i].x;
    const py = nodes[i].y;
    x[i] = px;
    y[i] = py;
    if (px < minX) minX = px;
    if (px > maxX) maxX = px;
    if (py < minY) minY = py;
    if (py > maxY) maxY = py;
  }
  let cells = 1;
  quad.cellX[0] = minX;
  quad.cellY[0] = minY;
  quad.cellW[0] = Math.max(maxX - minX, maxY - minY, 1);
  quad.child[0] = -1;
  quad.head[0] = -1;
  for (let i = 0; i < n; i += 1) {
    let c = 0;
    let depth = 0;
    for (;;) {
      if (quad.child[c] >= 0) {
        const half = quad.cellW[c] / 2;
        c = quad.child[c] + (x[i] >= quad.cellX[c] + half ? 1 : 0) + (y[i] >= quad.cellY[c] + half ? 2 : 0);
        depth += 1;
        continue;
      }
      const j = quad.head[c];
      if (j < 0 || depth >= TREE_DEPTH_LIMIT) {
        next[i] = j;
        quad.head[c] = i;
        break;
      }
      // A leaf with one node splits into four and both nodes go on down.
      if (cells + 4 > quad.cells) growQuadCells(quad.cells * 2);
      const half = quad.cellW[c] / 2;
      for (let q = 0; q < 4; q += 1) {
        const s = cells + q;
        quad.cellX[s] = quad.cellX[c] + (q & 1 ? half : 0);
        quad.cellY[s] = quad.cellY[c] + (q & 2 ? half : 0);
        quad.cellW[s] = half;
        quad.child[s] = -1;
        quad.head[s] = -1;
      }
      const s = cells + (x[j] >= quad.cellX[c] + half ? 1 : 0) + (y[j] >= quad.cellY[c] + half ? 2 : 0);
      quad.head[s] = j;
      next[j] = -1;
      quad.head[c] = -1;
      quad.child[c] = cells;
      cells += 4;
    }
  }
  // Sub-cells always come after their cell, so one backward pass sums every cell.
  for (let c = cells - 1; c >= 0; c -= 1) {
    let m = 0;
    let sx = 0;
    let sy = 0;
    const first = quad.child[c];
    if (first < 0) {
      for (let j = quad.head[c]; j >= 0; j = next[j]) {
        m += 1;
        sx += x[j];
        sy += y[j];
      }
    } else {
      for (let q = first; q < first + 4; q += 1) {
        m += quad.mass[q];
        sx += quad.sumX[q];
        sy += quad.sumY[q];
      }
    }
    quad.mass[c] = m;
    quad.sumX[c] = sx;
    quad.sumY[c] = sy;
  }
  return cells;
}

// The same push as repelExact's, with far groups of nodes standing in for their members:
// a cell that the node lies outside of, seen under less than BARNES_HUT_THETA, pushes as
// its node count at its centre of mass. Near nodes push one by one as in the exact sum.
function repelApproximately(nodes, t, random) {
  buildQuadtree(nodes);
  const { x, y, next, stack, cellX, cellY, cellW, mass, sumX, sumY, child, head } = quad;
  const k = LAYOUT_REPULSION * t;
  const theta2 = BARNES_HUT_THETA * BARNES_HUT_THETA;
  for (let i = 0; i < nodes.length; i += 1) {
    const xi = x[i];
    const yi = y[i];
    let fx = 0;
    let fy = 0;
    let top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const c = stack[--top];
      const m = mass[c];
      if (m === 0) continue;
      const first = child[c];
      if (first < 0) {
        for (let j = head[c]; j >= 0; j = next[j]) {
          if (j === i) continue;
          let dx = xi - x[j];
          let dy = yi - y[j];
          let d2 = dx * dx + dy * dy;
          if (d2 < 100) {
            // Too close to tell a direction: push apart in a random one.
            dx = random() - 0.5;
            dy = random() - 0.5;
            d2 = 100;
          }
          const f = k / (d2 * Math.sqrt(d2));
          fx += dx * f;
          fy += dy * f;
        }
        continue;
      }
      const dx = xi - sumX[c] / m;
      const dy = yi - sumY[c] / m;
      const d2 = dx * dx + dy * dy;
      const w = cellW[c];
      const inside = xi >= cellX[c] && xi <= cellX[c] + w && yi >= cellY[c] && yi <= cellY[c] + w;
      if (!inside && d2 >= 100 && w * w < theta2 * d2) {
        const f = (k * m) / (d2 * Math.sqrt(d2));
        fx += dx * f;
        fy += dy * f;
      } else {
        stack[top++] = first;
        stack[top++] = first + 1;
        stack[top++] = first + 2;
        stack[top++] = first + 3;
      }
    }
    nodes[i].vx += fx;
    nodes[i].vy += fy;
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
