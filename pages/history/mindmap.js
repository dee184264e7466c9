// Mind Map: the wiki's pages as a force-directed graph on a canvas (pan, zoom, drag,
// hover) and the reader that opens one page, follows its links and deletes it.
import { api } from '../shared/api.js';
import { placeGraphNodes, graphAdjacency, layoutStep, fitTransform, toWorld, hitTest, zoomAround, showsLabel, LAYOUT_COOLING, LAYOUT_REST, EXACT_REPULSION_LIMIT } from './mindmap_layout.js';
import { renderWikiMarkdown } from './wiki_markdown.js';
import { viewShown, el } from './dom.js';

// The layout and view state; it lives as long as the page.
export const mindMap = {
  nodes: [],
  edges: [],
  adjacency: [],
  highlighted: -1,
  temperature: 0,
  running: false,
  userMoved: false,
  view: { x: 0, y: 0, scale: 1 },
  currentPage: null,
};

const NO_NEIGHBOURS = new Set();

function mindCanvas() {
  return document.getElementById('mindCanvas');
}

export async function loadMindMap() {
  let graph;
  try {
    graph = await api.wikiGraph();
  } catch (e) {
    console.error('mind graph load failed', e);
    return;
  }
  const nodes = Array.isArray(graph?.nodes) ? graph.nodes : [];
  const empty = document.getElementById('mindEmpty');
  if (empty) empty.hidden = nodes.length > 0;
  setGraph({ nodes, edges: Array.isArray(graph?.edges) ? graph.edges : [] });
}

export function setGraph(graph) {
  mindMap.nodes = placeGraphNodes(mindMap.nodes, graph.nodes);
  mindMap.edges = graph.edges;
  mindMap.adjacency = graphAdjacency(mindMap.nodes.length, mindMap.edges);
  mindMap.temperature = 1;
  if (!mindMap.running) {
    mindMap.running = true;
    // Input anywhere may change the picture (hover, drag, pan, zoom, keys, a new window
    // size): it wakes a resting frame loop, which then looks whether anything changed.
    for (const type of ['mousemove', 'mousedown', 'mouseup', 'click', 'wheel', 'keydown', 'keyup', 'focusin', 'resize']) {
      window.addEventListener(type, wakeMindFrames, { capture: true, passive: true });
    }
    // So does a new size of the card without any input: the reader opening once its page
    // has arrived, or closing, shrinks or widens it.
    const card = mindCanvas()?.parentElement;
    if (card) new ResizeObserver(wakeMindFrames).observe(card);
  }
  wakeMindFrames();
}

// The frame loop asks for no frames while nothing can change on the canvas (the view is
// hidden, or the layout rests and the picture already drawn is still right), so a
// resting map costs no work and no wake-ups; wakeMindFrames starts it again.
let mindFrameAsked = false;
let drawnPicture = '';

function wakeMindFrames() {
  if (!mindMap.running || mindFrameAsked) return;
  mindFrameAsked = true;
  requestAnimationFrame(mindFrame);
}

// Everything the picture depends on, as one comparable text: the state's plain values,
// which lists are shown, the view, the card's size and where the nodes are.
function mindPicture() {
  const parts = [];
  for (const [key, value] of Object.entries(mindMap)) {
    if (value === null || typeof value !== 'object') parts.push(`${key}=${value}`);
  }
  let sum = 0;
  for (const p of mindMap.nodes) sum += p.x * 3 + p.y * 7 + p.r;
  const { w, h } = mindCardSize();
  const { view } = mindMap;
  parts.push(mindMap.nodes.length, mindMap.edges.length, sum, view.x, view.y, view.scale, w, h, window.devicePixelRatio);
  return parts.join('|');
}

let shownNodes = null;
let shownEdges = null;

function mindFrame() {
  mindFrameAsked = false;
  if (!mindCanvas() || !viewShown('mind')) return;
  const frameStart = performance.now();
  if (mindMap.temperature > LAYOUT_REST) {
    layoutStep(mindMap.nodes, mindMap.edges, mindMap.temperature);
    mindMap.temperature *= LAYOUT_COOLING;
    if (!mindMap.userMoved) fitView();
  }
  const picture = mindPicture();
  const changed = picture !== drawnPicture || shownNodes !== mindMap.nodes || shownEdges !== mindMap.edges;
  if (mindMap.nodes.length > EXACT_REPULSION_LIMIT) {
    // A large map: go on with the picture being made, or start one of the state now.
    if (!largeDrawing && changed) startLargeDrawing(picture);
    if (largeDrawing && continueLargeDrawing(frameStart + SLICE_MS)) {
      drawnPicture = largeDrawing.picture;
      shownNodes = largeDrawing.nodes;
      shownEdges = largeDrawing.edges;
      showLargeDrawing();
    }
  } else if (changed) {
    largeDrawing = null;
    drawGraph();
    drawnPicture = picture;
    shownNodes = mindMap.nodes;
    shownEdges = mindMap.edges;
  }
  // A change may go on (a drag, a pan); one unchanged frame at rest ends the loop.
  if (changed || largeDrawing || mindMap.temperature > LAYOUT_REST) wakeMindFrames();
}

function mindCardSize() {
  const card = mindCanvas()?.parentElement;
  return card ? { w: card.clientWidth, h: card.clientHeight } : { w: 0, h: 0 };
}

export function fitView() {
  const { w, h } = mindCardSize();
  const fitted = fitTransform(mindMap.nodes, w, h);
  if (fitted) mindMap.view = fitted;
}

export function drawGraph() {
  const canvas = mindCanvas();
  if (!canvas) return;
  const size = canvasSize();
  const { w, h, ratio } = size;
  const ctx = clearedScreen(canvas, size);
  const { view, nodes, edges, highlighted } = mindMap;
  ctx.scale(ratio, ratio);
  ctx.translate(w / 2 + view.x, h / 2 + view.y);
  ctx.scale(view.scale, view.scale);

  const neighbours = highlighted >= 0 ? mindMap.adjacency[highlighted] ?? NO_NEIGHBOURS : NO_NEIGHBOURS;
  const focus = highlighted >= 0;
  if (nodes.length > EXACT_REPULSION_LIMIT) {
    startLargeDrawing('');
    continueLargeDrawing(Infinity);
    showLargeDrawing();
    return;
  }
  for (const { a, b } of edges) {
    const na = nodes[a];
    const nb = nodes[b];
    if (!na || !nb) continue;
    const touches = a === highlighted || b === highlighted;
    ctx.beginPath();
    ctx.moveTo(na.x, na.y);
    ctx.lineTo(nb.x, nb.y);
    if (touches) {
      ctx.strokeStyle = EDGE_HOT;
      ctx.lineWidth = 1.6 / view.scale;
    } else {
      ctx.strokeStyle = focus ? EDGE_DIMMED : EDGE_PLAIN;
      ctx.lineWidth = 1 / view.scale;
    }
    ctx.stroke();
  }

  setLabelFont(ctx);
  nodes.forEach((p, i) => {
    ctx.beginPath();
    ctx.arc(p.x, p.y, p.r, 0, Math.PI * 2);
    ctx.fillStyle = nodeFill(i, focus, neighbours);
    ctx.fill();
    if (showsLabel(i, p.degree, highlighted, neighbours, view.scale)) {
      ctx.fillStyle = i === highlighted ? LABEL_HOT : LABEL_PLAIN;
      ctx.fillText(p.title, p.x, p.y + p.r + 13 / view.scale);
    }
  });
}

const EDGE_HOT = 'rgba(139, 92, 246, 0.85)';
const EDGE_DIMMED = 'rgba(148,155,164,0.07)';
const EDGE_PLAIN = 'rgba(148,155,164,0.18)';
const LABEL_HOT = '#e8e2ff';
const LABEL_PLAIN = 'rgba(200,205,213,0.85)';

function nodeFill(i, focus, neighbours) {
  if (i === mindMap.highlighted) return '#8b5cf6';
  if (focus && !neighbours.has(i)) return 'rgba(160,166,175,0.25)';
  return '#c6cbd3';
}

function setLabelFont(ctx) {
  ctx.font = `${Math.max(10, 11 / mindMap.view.scale)}px system-ui, sans-serif`;
  ctx.textAlign = 'center';
}

// A large map is drawn off screen from a snapshot of its nodes, a slice of shapes at a
// time within a budget per frame, and shown whole once done: the frames stay free for
// input while the picture is made, and no half-drawn picture is ever shown. Edges go in
// paths of many lines each (a path per edge costs most of a frame), the labels last.
const SLICE_MS = 6;
const EDGES_PER_PATH = 512;
let largeDrawing = null;
let largeCanvas = null;

function canvasSize() {
  const { w, h } = mindCardSize();
  const ratio = window.devicePixelRatio || 1;
  return { w, h, ratio, pw: Math.round(w * ratio), ph: Math.round(h * ratio) };
}

// The on-screen canvas at `size` (its pixels resized only when they change, since that
// clears it and costs a reallocation), cleared, with no transform.
function clearedScreen(canvas, { w, h, pw, ph }) {
  if (canvas.width !== pw || canvas.height !== ph) {
    canvas.width = pw;
    canvas.height = ph;
    canvas.style.width = `${w}px`;
    canvas.style.height = `${h}px`;
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, pw, ph);
  return ctx;
}

function startLargeDrawing(picture) {
  const size = canvasSize();
  largeCanvas ??= document.createElement('canvas');
  largeCanvas.width = size.pw;
  largeCanvas.height = size.ph;
  const ctx = largeCanvas.getContext('2d');
  const { view, nodes, edges, highlighted } = mindMap;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, size.pw, size.ph);
  ctx.scale(size.ratio, size.ratio);
  ctx.translate(size.w / 2 + view.x, size.h / 2 + view.y);
  ctx.scale(view.scale, view.scale);
  const neighbours = highlighted >= 0 ? mindMap.adjacency[highlighted] ?? NO_NEIGHBOURS : NO_NEIGHBOURS;
  const focus = highlighted >= 0;
  largeDrawing = {
    ctx,
    size,
    picture,
    nodes,
    edges,
    scale: view.scale,
    highlighted,
    focus,
    xs: Float64Array.from(nodes, (p) => p.x),
    ys: Float64Array.from(nodes, (p) => p.y),
    fills: nodes.map((_, i) => nodeFill(i, focus, neighbours)),
    labelled: nodes.flatMap((p, i) => (showsLabel(i, p.degree, highlighted, neighbours, view.scale) ? [i] : [])),
    stage: 0,
    next: 0,
  };
}

// Draws on until the deadline (performance.now); true once the picture is complete.
function continueLargeDrawing(deadline) {
  const d = largeDrawing;
  const { ctx, xs, ys, nodes, edges, highlighted } = d;
  const n = nodes.length;
  while (d.stage < 4) {
    if (performance.now() > deadline) return false;
    if (d.stage === 0 || d.stage === 1) {
      // Stage 0: every edge off the highlighted node; stage 1: the ones on it.
      const hot = d.stage === 1;
      if (hot && !d.focus) {
        d.stage = 2;
        continue;
      }
      const end = hot ? edges.length : Math.min(edges.length, d.next + EDGES_PER_PATH);
      ctx.beginPath();
      for (let k = d.next; k < end; k += 1) {
        const { a, b } = edges[k];
        if (a >= n || b >= n || (a === highlighted || b === highlighted) !== hot) continue;
        ctx.moveTo(xs[a], ys[a]);
        ctx.lineTo(xs[b], ys[b]);
      }
      ctx.strokeStyle = hot ? EDGE_HOT : d.focus ? EDGE_DIMMED : EDGE_PLAIN;
      ctx.lineWidth = (hot ? 1.6 : 1) / d.scale;
      ctx.stroke();
      d.next = end;
    } else if (d.stage === 2) {
      const end = Math.min(n, d.next + 128);
      for (let i = d.next; i < end; i += 1) {
        ctx.beginPath();
        ctx.arc(xs[i], ys[i], nodes[i].r, 0, Math.PI * 2);
        ctx.fillStyle = d.fills[i];
        ctx.fill();
      }
      d.next = end;
    } else {
      if (d.next === 0) {
        ctx.font = `${Math.max(10, 11 / d.scale)}px system-ui, sans-serif`;
        ctx.textAlign = 'center';
      }
      const end = Math.min(d.labelled.length, d.next + 64);
      for (let k = d.next; k < end; k += 1) {
        const i = d.labelled[k];
        ctx.fillStyle = i === highlighted ? LABEL_HOT : LABEL_PLAIN;
        ctx.fillText(nodes[i].title, xs[i], ys[i] + nodes[i].r + 13 / d.scale);
      }
      d.next = end;
    }
    const stageEnd = [edges.length, edges.length, n, d.labelled.length][d.stage];
    if (d.stage === 1 || d.next >= stageEnd) {
      d.stage += 1;
      d.next = 0;
    }
  }
  return true;
}

// Puts the finished drawing on the screen in one copy.
function showLargeDrawing() {
  clearedScreen(mindCanvas(), largeDrawing.size).drawImage(largeCanvas, 0, 0);
  largeDrawing = null;
}

function mindPointer(canvas, e) {
  return toWorld(mindMap.view, e.clientX, e.clientY, canvas.getBoundingClientRect());
}

export function wireMindMapCanvas() {
  const canvas = mindCanvas();
  if (!canvas) return;
  let moved = false;
  let pressed = -1;
  let panning = false;
  let lastX = 0;
  let lastY = 0;

  canvas.addEventListener('mousedown', (e) => {
    moved = false;
    lastX = e.clientX;
    lastY = e.clientY;
    const at = mindPointer(canvas, e);
    pressed = hitTest(mindMap.nodes, at.x, at.y);
    panning = pressed === -1;
  });
  window.addEventListener('mousemove', (e) => {
    const dx = e.clientX - lastX;
    const dy = e.clientY - lastY;
    if (pressed >= 0 && mindMap.nodes[pressed]) {
      if (Math.abs(dx) + Math.abs(dy) > 2) moved = true;
      const node = mindMap.nodes[pressed];
      const at = mindPointer(canvas, e);
      node.x = at.x;
      node.y = at.y;
      node.vx = 0;
      node.vy = 0;
      mindMap.highlighted = pressed;
      mindMap.userMoved = true;
      mindMap.temperature = Math.max(mindMap.temperature, 0.25);
      lastX = e.clientX;
      lastY = e.clientY;
    } else if (panning) {
      if (Math.abs(dx) + Math.abs(dy) > 2) moved = true;
      mindMap.view.x += dx;
      mindMap.view.y += dy;
      mindMap.userMoved = true;
      lastX = e.clientX;
      lastY = e.clientY;
    } else if (canvas.isConnected) {
      const at = mindPointer(canvas, e);
      const h = hitTest(mindMap.nodes, at.x, at.y);
      if (h !== mindMap.highlighted) {
        mindMap.highlighted = h;
        canvas.style.cursor = h >= 0 ? 'pointer' : 'grab';
      }
    }
  });
  window.addEventListener('mouseup', () => {
    panning = false;
    pressed = -1;
  });
  canvas.addEventListener('click', (e) => {
    if (moved) return;
    const at = mindPointer(canvas, e);
    const hit = hitTest(mindMap.nodes, at.x, at.y);
    if (hit >= 0) openWikiPage(mindMap.nodes[hit].slug);
  });
  canvas.addEventListener(
    'wheel',
    (e) => {
      e.preventDefault();
      const rect = canvas.getBoundingClientRect();
      const px = e.clientX - rect.left - rect.width / 2;
      const py = e.clientY - rect.top - rect.height / 2;
      mindMap.view = zoomAround(mindMap.view, px, py, e.deltaY);
      mindMap.userMoved = true;
    },
    { passive: false },
  );
}

function mindChip(text, extraClass) {
  return el('span', extraClass ? `mind-chip ${extraClass}` : 'mind-chip', text);
}

export async function openWikiPage(slug) {
  let page;
  try {
    page = await api.wikiPage(slug);
  } catch (e) {
    console.error('open wiki page failed', e);
    return;
  }
  mindMap.currentPage = page.slug;
  document.getElementById('mindPageTitle').textContent = String(page.title ?? '');
  const meta = document.getElementById('mindPageMeta');
  meta.replaceChildren();
  const kind = String(page.kind ?? '');
  // Only a plain class name is made from the kind; the chip shows it as text.
  const kindClass = kind.replace(/[^a-z0-9-]/g, '');
  meta.append(mindChip(kind, kindClass ? `mind-chip-${kindClass}` : ''));
  for (const tag of Array.isArray(page.tags) ? page.tags : []) meta.append(mindChip(`#${tag}`));
  const n = Array.isArray(page.sources) ? page.sources.length : 0;
  meta.append(el('span', 'mind-meta-hint', `built from ${n} ${n === 1 ? 'day' : 'days'} · updated ${page.updated ?? ''}`));
  document.getElementById('mindPageBody').innerHTML = renderWikiMarkdown(page.body ?? '');
  document.getElementById('mindReader').hidden = false;
}

async function deleteOpenWikiPage() {
  if (!mindMap.currentPage) return;
  const title = document.getElementById('mindPageTitle').textContent;
  if (!window.confirm(`Delete "${title}" from your mind map? This can't be undone.`)) return;
  try {
    await api.wikiDeletePage(mindMap.currentPage);
  } catch (e) {
    console.error('delete wiki page failed', e);
    return;
  }
  mindMap.currentPage = null;
  closeMindReader();
  mindMap.highlighted = -1;
  await loadMindMap();
}

export function wireMindMapReader() {
  document.getElementById('mindReaderClose')?.addEventListener('click', closeMindReader);
  document.getElementById('mindReader')?.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') closeMindReader();
  });
  document.getElementById('mindPageBody')?.addEventListener('click', (e) => {
    const link = e.target.closest?.('[data-slug]');
    if (!link) return;
    // The link's fragment only keeps it in the tab order; it goes nowhere.
    e.preventDefault();
    openWikiPage(link.dataset.slug).then(() => {
      // The followed link is gone with the old body: the focus goes to the new title.
      if (!link.isConnected && document.activeElement === document.body) document.getElementById('mindPageTitle')?.focus();
    });
  });
  document.getElementById('mindPageDelete')?.addEventListener('click', () => {
    deleteOpenWikiPage().catch((e) => console.error('delete wiki page failed', e));
  });
}

// Closing the reader from the keyboard hands the focus back to the map it came from.
function closeMindReader() {
  const reader = document.getElementById('mindReader');
  const hadFocus = reader.contains(document.activeElement);
  reader.hidden = true;
  if (hadFocus) mindCanvas()?.focus();
}

// The keyboard's way through the map: the arrow keys move a focus ring (the highlight)
// from page to page in the graph's order, the page's name is announced, and Enter or
// Space opens it in the reader. The focused page is kept by slug across graph loads.
export function wireMindMapKeyboard() {
  const canvas = mindCanvas();
  const announce = document.getElementById('mindAnnounce');
  if (!canvas) return;
  let focused = null;
  const focusedIndex = () => mindMap.nodes.findIndex((n) => n.slug === focused);
  const moveTo = (i) => {
    const node = mindMap.nodes[i];
    if (!node) return;
    focused = node.slug;
    mindMap.highlighted = i;
    const links = mindMap.adjacency[i]?.size ?? 0;
    if (announce) announce.textContent = `${node.title}, page ${i + 1} of ${mindMap.nodes.length}, ${links} ${links === 1 ? 'link' : 'links'}`;
  };
  canvas.addEventListener('focus', () => {
    if (mindMap.nodes.length === 0) return;
    const i = focusedIndex();
    moveTo(i >= 0 ? i : 0);
  });
  canvas.addEventListener('blur', () => {
    if (focused !== null && mindMap.highlighted === focusedIndex()) mindMap.highlighted = -1;
  });
  canvas.addEventListener('keydown', (e) => {
    const n = mindMap.nodes.length;
    if (n === 0) return;
    const at = Math.max(0, focusedIndex());
    let next = null;
    if (e.key === 'ArrowRight' || e.key === 'ArrowDown') next = (at + 1) % n;
    else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') next = (at - 1 + n) % n;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = n - 1;
    else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      moveTo(at);
      openWikiPage(mindMap.nodes[at].slug);
      return;
    } else if (e.key === 'Escape') {
      document.getElementById('mindReader').hidden = true;
      return;
    } else {
      return;
    }
    e.preventDefault();
    moveTo(next);
  });
}
