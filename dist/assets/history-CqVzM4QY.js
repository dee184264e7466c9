// The main window's script, built from pages/history/ by pages/build.mjs: edit the sources and run `node pages/build.mjs`.

// pages/history/format.js
function escapeHtml(text) {
  return String(text ?? "").replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}
var PUNCTUATION_LABELS = {
  Backslash: "\\",
  Slash: "/",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]"
};
function runsOnWindows(userAgent = globalThis.navigator?.userAgent) {
  return /\bWindows\b/.test(String(userAgent ?? ""));
}
function autostartText(windows = runsOnWindows()) {
  return windows ? "Launch Quorbel automatically when Windows starts" : "Launch Quorbel automatically when you log in";
}
function hotkeyLabel(combo, windows = runsOnWindows()) {
  return String(combo ?? "").split("+").map((part) => {
    if (part.startsWith("Key")) return part.slice(3);
    if (part.startsWith("Digit")) return part.slice(5);
    if (part === "Win" && !windows) return "Super";
    return PUNCTUATION_LABELS[part] ?? part;
  }).join(" + ");
}
function truncate(text, max) {
  const s = String(text ?? "");
  return s.length > max ? `${s.slice(0, max)}…` : s;
}
function pad2(n) {
  return String(n).padStart(2, "0");
}
function formatTotalWords(words) {
  const n = Number(words) || 0;
  if (n < 1e3) return String(n);
  return `${(Math.round(n / 100) / 10).toFixed(1)}K`;
}
function formatTalkTime(durationMs) {
  const s = Math.floor((Number(durationMs) || 0) / 1e3);
  const h = Math.floor(s / 3600);
  const m = Math.floor(s % 3600 / 60);
  if (h > 0) return `${h}:${pad2(m)}:${pad2(s % 60)}`;
  return `${m}:${pad2(s % 60)}`;
}
function formatEntryDuration(durationMs) {
  const s = Math.floor((Number(durationMs) || 0) / 1e3);
  const m = Math.floor(s / 60);
  return m > 0 ? `${m}:${pad2(s % 60)}` : `${s}s`;
}
function formatFillerRate(rate) {
  return rate >= 10 ? String(Math.round(rate)) : rate.toFixed(1);
}
function wordsPerMinute(words, durationMs) {
  const minutes = durationMs / 6e4;
  return minutes > 0 ? Math.floor(words / minutes + 0.5) : 0;
}
function dayKey(date) {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}
function dayLabel(date, now, locale) {
  const key = dayKey(date);
  if (key === dayKey(now)) return "TODAY";
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (key === dayKey(yesterday)) return "YESTERDAY";
  return date.toLocaleDateString(locale, { weekday: "long", month: "short", day: "numeric" }).toUpperCase();
}
function entryTime(date, locale) {
  return date.toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
}
function greetingFor(hour) {
  if (hour < 5) return "Working late";
  if (hour < 12) return "Good morning";
  if (hour < 17) return "Good afternoon";
  if (hour < 22) return "Good evening";
  return "Welcome back";
}
function isFailedEntry(entry) {
  return typeof entry?.error === "string" && entry.error !== "";
}
function homeStats(list, totals) {
  let words = totals?.words;
  let duration = totals?.duration_ms;
  if (!totals) {
    const ok = list.filter((e) => !isFailedEntry(e));
    words = ok.reduce((sum, e) => sum + (Number(e.word_count) || 0), 0);
    duration = ok.reduce((sum, e) => sum + (Number(e.duration_ms) || 0), 0);
  }
  words = Number(words) || 0;
  duration = Number(duration) || 0;
  return { words, duration, wpm: wordsPerMinute(words, duration) };
}
function rebuildKey(shown, remainder) {
  const parts = shown.map((e) => `${e.id}:${e.timestamp_unix_ms}:${isFailedEntry(e) ? 1 : 0}`);
  parts.push(String(remainder));
  return parts.join("|");
}
function showMoreLabel(remainder) {
  const c = Math.min(20, remainder);
  return remainder > c ? `Show ${c} more (${remainder} remaining)` : `Show ${c} more`;
}
var BULLET = /^[-*•]\s+/u;
function daySummaryParts(text) {
  const narrative = [];
  const bullets = [];
  for (const raw of String(text ?? "").split("\n")) {
    const line = raw.trim();
    if (!line) continue;
    const bullet = BULLET.exec(line);
    if (bullet) {
      bullets.push(line.slice(bullet[0].length));
    } else if (bullets.length === 0) {
      narrative.push(line);
    }
  }
  return { paragraph: narrative.join(" "), bullets };
}
function fillerRate(point, word) {
  const words = Number(point?.words) || 0;
  if (words === 0) return 0;
  const found = (point.counts ?? []).find((c) => c.word === word);
  return (found ? Number(found.count) || 0 : 0) / words * 1e3;
}
function fillerTrend(latestRate, previousRate) {
  if (previousRate === void 0 || previousRate === null || previousRate === 0) return null;
  const n = Math.round((latestRate - previousRate) / previousRate * 100);
  if (Math.abs(n) < 3) return { text: "—", kind: "same", title: "About the same as the previous 2,000 words" };
  if (n < 0) return { text: `▼ ${Math.abs(n)}%`, kind: "down", title: "vs your previous 2,000 words" };
  return { text: `▲ ${n}%`, kind: "up", title: "vs your previous 2,000 words" };
}
function fileNameOf(path) {
  const s = String(path ?? "");
  return s.slice(Math.max(s.lastIndexOf("\\"), s.lastIndexOf("/")) + 1);
}
function normalizeVersion(text) {
  return String(text ?? "").replace(/^[vV]/, "").trim();
}
function isNewerVersion(a, b) {
  const pa = String(a ?? "").split(".");
  const pb = String(b ?? "").split(".");
  const num = (p) => {
    const m = /^\d+/.exec(p ?? "");
    return m ? parseInt(m[0], 10) : 0;
  };
  for (let i = 0; i < Math.max(pa.length, pb.length); i += 1) {
    const x = num(pa[i]);
    const y = num(pb[i]);
    if (x !== y) return x > y;
  }
  return false;
}
var CAPTURE_KEYS = /* @__PURE__ */ new Set([
  "PageUp",
  "PageDown",
  "Home",
  "End",
  "Insert",
  "Delete",
  "Pause",
  "ScrollLock",
  "Space",
  "Tab",
  "Enter",
  ...Array.from({ length: 12 }, (_, i) => `F${i + 1}`),
  ...Object.keys(PUNCTUATION_LABELS),
  ...Array.from({ length: 26 }, (_, i) => `Key${String.fromCharCode(65 + i)}`),
  ...Array.from({ length: 10 }, (_, i) => `Digit${i}`)
]);
function captureKey({ code, ctrlKey, shiftKey, altKey, metaKey }) {
  if (code === "Escape") return { cancel: true };
  if (/^(Control|Shift|Alt|Meta)/.test(code) || code === "OSLeft" || code === "OSRight") return { ignore: true };
  if (!CAPTURE_KEYS.has(code)) return { ignore: true };
  const parts = [];
  if (ctrlKey) parts.push("Ctrl");
  if (shiftKey) parts.push("Shift");
  if (altKey) parts.push("Alt");
  if (metaKey) parts.push("Win");
  parts.push(code);
  return { combo: parts.join("+") };
}

// pages/history/mindmap_layout.js
var LAYOUT_REPULSION = 2600;
var LAYOUT_SPRING = 0.6;
var LAYOUT_STEP_CAP = 12;
var LAYOUT_GRAVITY = 0.012;
var LAYOUT_DAMPING = 0.72;
var LAYOUT_COOLING = 0.985;
var LAYOUT_REST = 2e-3;
var ZOOM_MIN = 0.3;
var ZOOM_MAX = 3.2;
function nodeRadius(degree, words) {
  const d = Number(degree) || 0;
  const w = Number(words) || 0;
  return Math.min(17, 4.5 + 2.4 * Math.sqrt(d) + Math.min(3, w / 250));
}
function placeGraphNodes(previous, received, random = Math.random) {
  const bySlug = /* @__PURE__ */ new Map();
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
      const theta = i / Math.max(1, n) * 2 * Math.PI;
      const ring = 120 + i % 7 * 30;
      x = Math.cos(theta) * ring + (random() - 0.5) * 40;
      y = Math.sin(theta) * ring + (random() - 0.5) * 40;
    }
    return {
      slug: String(node.slug ?? ""),
      title: String(node.title ?? ""),
      degree: Number(node.degree) || 0,
      words: Number(node.words) || 0,
      x,
      y,
      vx: 0,
      vy: 0,
      r: nodeRadius(node.degree, node.words)
    };
  });
}
function graphAdjacency(count, edges) {
  const sets = Array.from({ length: count }, () => /* @__PURE__ */ new Set());
  for (const { a, b } of edges) {
    sets[a]?.add(b);
    sets[b]?.add(a);
  }
  return sets;
}
var EXACT_REPULSION_LIMIT = 500;
var BARNES_HUT_THETA = 0.9;
var TREE_DEPTH_LIMIT = 40;
function layoutStep(nodes, edges, t, random = Math.random, exactUpTo = EXACT_REPULSION_LIMIT) {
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
    let m = (dist - rest) / dist * t * k;
    if (Math.abs(m * dist) > LAYOUT_STEP_CAP) m = m * LAYOUT_STEP_CAP / Math.abs(m * dist);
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
      p.vx = p.vx / speed * LAYOUT_STEP_CAP;
      p.vy = p.vy / speed * LAYOUT_STEP_CAP;
    }
    p.x += p.vx;
    p.y += p.vy;
  }
}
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
        dx = random() - 0.5;
        dy = random() - 0.5;
        d2 = 100;
      }
      const d = Math.sqrt(d2);
      const f = LAYOUT_REPULSION / d2 * t;
      const fx = dx / d * f;
      const fy = dy / d * f;
      p.vx += fx;
      p.vy += fy;
      q.vx -= fx;
      q.vy -= fy;
    }
  }
}
var quad = { cells: 0, bodies: 0 };
function growQuadCells(cells) {
  const old = quad.cells;
  quad.cells = cells;
  for (const [name, Type] of [["cellX", Float64Array], ["cellY", Float64Array], ["cellW", Float64Array], ["mass", Float64Array], ["sumX", Float64Array], ["sumY", Float64Array], ["child", Int32Array], ["head", Int32Array]]) {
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
    for (; ; ) {
      if (quad.child[c] >= 0) {
        const half2 = quad.cellW[c] / 2;
        c = quad.child[c] + (x[i] >= quad.cellX[c] + half2 ? 1 : 0) + (y[i] >= quad.cellY[c] + half2 ? 2 : 0);
        depth += 1;
        continue;
      }
      const j = quad.head[c];
      if (j < 0 || depth >= TREE_DEPTH_LIMIT) {
        next[i] = j;
        quad.head[c] = i;
        break;
      }
      if (cells + 4 > quad.cells) growQuadCells(quad.cells * 2);
      const half = quad.cellW[c] / 2;
      for (let q = 0; q < 4; q += 1) {
        const s2 = cells + q;
        quad.cellX[s2] = quad.cellX[c] + (q & 1 ? half : 0);
        quad.cellY[s2] = quad.cellY[c] + (q & 2 ? half : 0);
        quad.cellW[s2] = half;
        quad.child[s2] = -1;
        quad.head[s2] = -1;
      }
      const s = cells + (x[j] >= quad.cellX[c] + half ? 1 : 0) + (y[j] >= quad.cellY[c] + half ? 2 : 0);
      quad.head[s] = j;
      next[j] = -1;
      quad.head[c] = -1;
      quad.child[c] = cells;
      cells += 4;
    }
  }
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
          let dx2 = xi - x[j];
          let dy2 = yi - y[j];
          let d22 = dx2 * dx2 + dy2 * dy2;
          if (d22 < 100) {
            dx2 = random() - 0.5;
            dy2 = random() - 0.5;
            d22 = 100;
          }
          const f = k / (d22 * Math.sqrt(d22));
          fx += dx2 * f;
          fy += dy2 * f;
        }
        continue;
      }
      const dx = xi - sumX[c] / m;
      const dy = yi - sumY[c] / m;
      const d2 = dx * dx + dy * dy;
      const w = cellW[c];
      const inside = xi >= cellX[c] && xi <= cellX[c] + w && yi >= cellY[c] && yi <= cellY[c] + w;
      if (!inside && d2 >= 100 && w * w < theta2 * d2) {
        const f = k * m / (d2 * Math.sqrt(d2));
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
function fitTransform(nodes, w, h) {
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
function toWorld(view, cx, cy, rect) {
  return {
    x: (cx - rect.left - rect.width / 2 - view.x) / view.scale,
    y: (cy - rect.top - rect.height / 2 - view.y) / view.scale
  };
}
function hitTest(nodes, x, y) {
  for (let i = nodes.length - 1; i >= 0; i -= 1) {
    const p = nodes[i];
    const dx = p.x - x;
    const dy = p.y - y;
    if (dx * dx + dy * dy <= (p.r + 5) * (p.r + 5)) return i;
  }
  return -1;
}
function zoomAround(view, px, py, deltaY) {
  const factor = deltaY < 0 ? 1.12 : 1 / 1.12;
  const scale = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, view.scale * factor));
  return {
    x: px - (px - view.x) / view.scale * scale,
    y: py - (py - view.y) / view.scale * scale,
    scale
  };
}
function showsLabel(i, degree, highlighted, neighbours, scale) {
  if (i === highlighted || neighbours.has(i)) return true;
  return highlighted === -1 && (degree >= 3 || scale > 1.35);
}

// pages/history/wiki_markdown.js
var WIKI_LINK = /\[\[([^\]|\n]+)(?:\|([^\]\n]+))?\]\]/g;
var WIKI_HEADING = /^(#{1,4})\s+(.*)$/;
var WIKI_BULLET = /^[-*•]\s+(.*)$/u;
function formatText(text, atLineStart) {
  let out = text.replace(/\*\*([^*]+)\*\*/g, "<strong>$1</strong>");
  out = out.replace(
    /(^|\s)\*([^*\s][^*]*)\*/g,
    (match, before, inner, offset) => before === "" && (offset !== 0 || !atLineStart) ? match : `${before}<em>${inner}</em>`
  );
  return out.replace(/`([^`]+)`/g, "<code>$1</code>");
}
function formatLine(line) {
  let out = "";
  let last = 0;
  for (const m of line.matchAll(WIKI_LINK)) {
    out += formatText(line.slice(last, m.index), last === 0);
    const target = m[1].trim();
    const label = m[2] !== void 0 ? m[2].trim() : target.replace(/-/g, " ");
    out += `<a class="mind-link" href="#${target}" data-slug="${target}">${label}</a>`;
    last = m.index + m[0].length;
  }
  return out + formatText(line.slice(last), last === 0);
}
function renderWikiMarkdown(text) {
  const html = [];
  let paragraph = [];
  let listOpen = false;
  const flushParagraph = () => {
    if (paragraph.length) html.push(`<p>${paragraph.join(" ")}</p>`);
    paragraph = [];
  };
  const closeList = () => {
    if (listOpen) html.push("</ul>");
    listOpen = false;
  };
  for (const raw of escapeHtml(text).split("\n")) {
    const line = raw.trim();
    if (line === "") {
      flushParagraph();
      closeList();
      continue;
    }
    const heading = WIKI_HEADING.exec(line);
    if (heading) {
      flushParagraph();
      closeList();
      const level = Math.min(4, heading[1].length + 2);
      html.push(`<h${level}>${formatLine(heading[2])}</h${level}>`);
      continue;
    }
    const bullet = WIKI_BULLET.exec(line);
    if (bullet) {
      flushParagraph();
      if (!listOpen) html.push("<ul>");
      listOpen = true;
      html.push(`<li>${formatLine(bullet[1])}</li>`);
      continue;
    }
    paragraph.push(formatLine(line));
  }
  flushParagraph();
  closeList();
  return html.join("");
}

// pages/history/insights_rules.js
var ACHIEVEMENTS = [
  ["t1", "First Words", "1 transcript", "mic", "transcripts", 1],
  ["t10", "Getting Started", "10 transcripts", "sprout", "transcripts", 10],
  ["t100", "Centurion", "100 transcripts", "hundred", "transcripts", 100],
  ["t500", "Devoted Voice", "500 transcripts", "target", "transcripts", 500],
  ["t1000", "Voice Master", "1,000 transcripts", "trophy", "transcripts", 1e3],
  ["t2500", "Voice Virtuoso", "2,500 transcripts", "diamond", "transcripts", 2500],
  ["t5000", "Legend", "5,000 transcripts", "crown", "transcripts", 5e3],
  ["t10000", "Voice Deity", "10,000 transcripts", "crown", "transcripts", 1e4],
  ["w1k", "Wordsmith", "1,000 words", "pen", "words", 1e3],
  ["w10k", "Storyteller", "10,000 words", "book", "words", 1e4],
  ["w50k", "Novelist", "50,000 words", "books", "words", 5e4],
  ["w100k", "Encyclopedia", "100,000 words", "globe", "words", 1e5],
  ["w250k", "Lexicographer", "250,000 words", "books", "words", 25e4],
  ["w500k", "Half a Million", "500,000 words", "globe", "words", 5e5],
  ["w1m", "Millionaire", "1,000,000 words", "crown", "words", 1e6],
  // The tm ids count minutes; the targets are seconds.
  ["tm10", "Quick Chat", "10 min total", "stopwatch", "totalSec", 600],
  ["tm60", "Conversationalist", "1 hour total", "clock", "totalSec", 3600],
  ["tm300", "Marathon Speaker", "5 hours total", "runner", "totalSec", 18e3],
  ["tm600", "Ten-Hour Talker", "10 hours total", "clock", "totalSec", 36e3],
  ["tm1440", "Day-long Dialog", "24 hours total", "moon", "totalSec", 86400],
  ["tm3000", "50-Hour Orator", "50 hours total", "stopwatch", "totalSec", 18e4],
  ["tm6000", "Voice Titan", "100 hours total", "diamond", "totalSec", 36e4],
  ["s3", "On a Roll", "3-day streak", "flame", "longestStreak", 3],
  ["s7", "Week Warrior", "7-day streak", "shield", "longestStreak", 7],
  ["s14", "Fortnight Force", "14-day streak", "flame", "longestStreak", 14],
  ["s30", "Habitual", "30-day streak", "calendar", "longestStreak", 30],
  ["s100", "Centenarian", "100-day streak", "diamond", "longestStreak", 100]
].map(([id, title, desc, icon, metric, target]) => ({ id, title, desc, icon, metric, target }));
function insightTotals(list, totals) {
  const ok = (list ?? []).filter((e) => !isFailedEntry(e));
  const sum = (key) => ok.reduce((s, e) => s + (Number(e[key]) || 0), 0);
  return {
    words: totals?.words !== void 0 && totals?.words !== null ? Number(totals.words) || 0 : sum("word_count"),
    duration: totals?.duration_ms !== void 0 && totals?.duration_ms !== null ? Number(totals.duration_ms) || 0 : sum("duration_ms"),
    count: totals?.count !== void 0 && totals?.count !== null ? Number(totals.count) || 0 : ok.length
  };
}
function dateOfKey(key) {
  const [y, m, d] = key.split("-").map(Number);
  return new Date(y, m - 1, d);
}
function nextDayKey(key) {
  const date = dateOfKey(key);
  return dayKey(new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1));
}
function longestStreak(keys) {
  const days = [...new Set(keys)].sort();
  let best = 0;
  let run = 0;
  let previous = null;
  for (const day of days) {
    run = previous !== null && nextDayKey(previous) === day ? run + 1 : 1;
    best = Math.max(best, run);
    previous = day;
  }
  return best;
}
function achievementStats(list, totals) {
  const { words, duration, count } = insightTotals(list, totals);
  const days = (list ?? []).filter((e) => !isFailedEntry(e)).map((e) => dayKey(new Date(Number(e.timestamp_unix_ms) || 0)));
  return { transcripts: count, words, totalSec: Math.floor(duration / 1e3), longestStreak: longestStreak(days) };
}
function isUnlocked(achievement, stats) {
  return (stats[achievement.metric] ?? 0) >= achievement.target;
}
function achievementGrid(stats) {
  return ACHIEVEMENTS.map((a, i) => {
    const metric = stats[a.metric] ?? 0;
    return { ...a, value: metric, ratio: Math.min(1, metric / a.target), unlocked: metric >= a.target, order: i };
  }).sort((x, y) => y.ratio - x.ratio || x.order - y.order);
}
function dayWords(rows, list) {
  const map = /* @__PURE__ */ new Map();
  if (Array.isArray(rows) && rows.length > 0) {
    for (const row of rows) map.set(String(row.date), Number(row.words) || 0);
    return map;
  }
  for (const e of list ?? []) {
    if (isFailedEntry(e)) continue;
    const key = dayKey(new Date(Number(e.timestamp_unix_ms) || 0));
    map.set(key, (map.get(key) ?? 0) + (Number(e.word_count) || 0));
  }
  return map;
}
function lastFourteenDays(today, words) {
  const days = [];
  for (let k = 13; k >= 0; k -= 1) {
    const date = new Date(today.getFullYear(), today.getMonth(), today.getDate() - k);
    const key = dayKey(date);
    days.push({ date, key, words: words.get(key) ?? 0 });
  }
  const top = Math.max(1, ...days.map((d) => d.words));
  for (const d of days) d.height = d.words === 0 ? 0 : Math.max(4, Math.round(d.words / top * 100));
  return days;
}
function heatmapWeeks(today) {
  const start = new Date(today.getFullYear(), today.getMonth(), today.getDate() - today.getDay() - 77);
  return Array.from(
    { length: 12 },
    (_, w) => Array.from({ length: 7 }, (_2, d) => new Date(start.getFullYear(), start.getMonth(), start.getDate() + 7 * w + d))
  );
}
function heatLevel(words) {
  if (words <= 0) return 0;
  if (words <= 300) return 1;
  if (words <= 1e3) return 2;
  if (words <= 2500) return 3;
  return 4;
}
function wordCountText(n, locale) {
  return `${n.toLocaleString(locale)} ${n === 1 ? "word" : "words"}`;
}

// pages/history/coach_rules.js
var COACH_BIG_BATCH = 2500;
var COACH_BADGE_WORDS = 1e3;
var COACH_OTHER_DAY_WORDS = 200;
function scoreColour(v) {
  if (v < 35) return "#d04a3a";
  if (v < 55) return "#e58a2f";
  if (v < 75) return "#c9a227";
  return "#3a8c4a";
}
var plural = (n, one, many) => n === 1 ? one : many;
function analysisDelta(next, shown) {
  if (!shown || shown.generated_at_unix === next.generated_at_unix) return null;
  const d = (Number(next.score) || 0) - (Number(shown.score) || 0);
  const c = (Number(next.transcript_count) || 0) - (Number(shown.transcript_count) || 0);
  let text = d === 0 ? "no change" : d > 0 ? `+${d} pts` : `${d} pts`;
  if (c > 0) text += ` · ${c} ${plural(c, "new transcript", "new transcripts")}`;
  return { text, kind: d > 0 ? "delta-up" : d < 0 ? "delta-down" : "delta-flat" };
}
function emphasise(parts, pattern, open, close) {
  const out = [];
  for (const part of parts) {
    if (part.frozen) {
      out.push(part);
      continue;
    }
    let last = 0;
    for (const m of part.text.matchAll(pattern)) {
      if (m.index > last) out.push({ text: part.text.slice(last, m.index) });
      out.push({ text: `<em class="q">${open}${m[1]}${close}</em>`, frozen: true });
      last = m.index + m[0].length;
    }
    if (last < part.text.length) out.push({ text: part.text.slice(last) });
  }
  return out;
}
function adviceMarkup(text) {
  let parts = [{ text: escapeHtml(String(text ?? "").trim()) }];
  parts = emphasise(parts, /&#39;([^&]{1,80}?)&#39;/g, "‘", "’");
  parts = emphasise(parts, /\u2018([^\u2019]{1,80}?)\u2019/g, "‘", "’");
  parts = emphasise(parts, /&quot;([^&]{1,80}?)&quot;/g, "“", "”");
  let head = "";
  for (let i = 0; i < parts.length; i += 1) {
    const part = parts[i];
    if (part.frozen) {
      if (/[\r\n]/.test(part.text)) break;
      head += part.text;
      continue;
    }
    const m = /[\r\n]|[.!?](?=\s)/.exec(part.text);
    if (!m) {
      head += part.text;
      continue;
    }
    if (m[0] === "\n" || m[0] === "\r") break;
    const cut = m.index + 1;
    const rest = part.text.slice(cut) + parts.slice(i + 1).map((p) => p.text).join("");
    return `<strong>${head}${part.text.slice(0, cut)}</strong>${rest}`;
  }
  return `<strong>${parts.map((p) => p.text).join("")}</strong>`;
}
function niceStep(span, k) {
  const raw = Math.max(span, 1e-12) / Math.max(k, 1);
  const mag = 10 ** Math.floor(Math.log10(raw));
  const f = raw / mag;
  if (f <= 1) return mag;
  if (f <= 2) return 2 * mag;
  if (f <= 5) return 5 * mag;
  return 10 * mag;
}
function changeRule(a, b) {
  if (!(a > 0)) return null;
  const p = (b - a) / a * 100;
  if (Math.abs(p) < 3) return { text: "→ steady", kind: "steady" };
  const n = Math.abs(p).toFixed(0);
  return p < 0 ? { text: `▼ ${n}%`, kind: "good" } : { text: `▲ ${n}%`, kind: "bad" };
}
function vocabChange(windows, windowWords, locale) {
  if (!Array.isArray(windows) || windows.length < 2) return null;
  const d = (Number(windows[windows.length - 1].distinct) || 0) - (Number(windows[windows.length - 2].distinct) || 0);
  const arrow = d > 0 ? "↑" : d < 0 ? "↓" : "→";
  return {
    text: `${arrow} ${Math.abs(d)} vs previous ${Number(windowWords || 0).toLocaleString(locale)} words`,
    kind: d > 0 ? "good" : d < 0 ? "bad" : "steady"
  };
}
function inRange(items, days, nowSec, timeOf) {
  if (!days) return items.slice();
  return items.filter((item) => timeOf(item) >= nowSec - days * 86400);
}
function labelIndices(n) {
  const step = Math.ceil(n / 6);
  return Array.from({ length: n }, (_, i) => i).filter((i) => n <= 8 || i === 0 || i === n - 1 || i % step === 0);
}
function countText(n, one, many, locale) {
  return `${Number(n).toLocaleString(locale)} ${plural(Number(n), one, many)}`;
}
function thousandsText(n) {
  return n >= 1e3 ? `${Math.round(n / 1e3)}k` : String(n);
}
function autoRunDue({ running, newWords: newWords2, shown, today }) {
  if (running) return false;
  if (newWords2 >= COACH_BIG_BATCH) return true;
  if (!shown) return false;
  const shownDay = dayKey(new Date((Number(shown.generated_at_unix) || 0) * 1e3));
  return shownDay !== today && newWords2 >= COACH_OTHER_DAY_WORDS;
}
function parseLearned(text) {
  try {
    const list = JSON.parse(text ?? "[]");
    return new Set(Array.isArray(list) ? list.filter((w) => typeof w === "string") : []);
  } catch {
    return /* @__PURE__ */ new Set();
  }
}

// pages/history/dom.js
import { api } from "./api-D-b0LuL8.js";
var $ = (id) => document.getElementById(id);
function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== void 0) node.textContent = text;
  return node;
}
function setStatus(id, text, isError = false) {
  const status = document.getElementById(id);
  if (!status) return;
  status.textContent = text;
  status.classList.toggle("error", isError);
}
function viewShown(key) {
  const section = document.querySelector(`.view-${key}`);
  return Boolean(section && !section.hidden);
}
function copyText(text) {
  api.copyToClipboard(text).catch((e) => console.error("copy failed", e));
}
function logFailure(what) {
  return (e) => console.error(what, e);
}
var TOAST_ICONS = {
  mic: '<rect x="9" y="3" width="6" height="11" rx="3"/><path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7"/>',
  sprout: '<path d="M12 21v-9"/><path d="M12 12C12 7.5 9 5 4 5c0 4.5 3 7 8 7z"/><path d="M12 14c0-4 2.5-6.5 8-6.5 0 4-2.5 6.5-8 6.5z"/>',
  hundred: '<path d="M3.5 8.5 5.5 7v10"/><ellipse cx="11" cy="12" rx="2.6" ry="5"/><ellipse cx="18" cy="12" rx="2.6" ry="5"/>',
  target: '<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="5"/><circle cx="12" cy="12" r="1.2"/>',
  trophy: '<path d="M8 4h8v5a4 4 0 0 1-8 0z"/><path d="M8 6H5a3 3 0 0 0 3 4M16 6h3a3 3 0 0 1-3 4M12 13v4M8.5 20h7M10 17h4v3h-4z"/>',
  crown: '<path d="M4 17 3 7l5 4 4-6 4 6 5-4-1 10z"/><path d="M4 20h16"/>',
  pen: '<path d="M4 20l1-4L16 5l3 3L8 19z"/><path d="m14 7 3 3"/>',
  book: '<path d="M5 4h10a3 3 0 0 1 3 3v13H8a3 3 0 0 1-3-3z"/><path d="M5 17a3 3 0 0 1 3-3h10"/>',
  books: '<rect x="3.5" y="4" width="4.5" height="16" rx="1"/><rect x="9.5" y="6" width="4.5" height="14" rx="1"/><path d="m15.5 7.5 3.8-1 3 12.5-3.8 1z"/>',
  globe: '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9c-2.5-2.5-3.8-5.5-3.8-9S9.5 5.5 12 3z"/>',
  stopwatch: '<circle cx="12" cy="13.5" r="7.5"/><path d="M12 13.5V9.5M10 2.5h4M18.5 6.5l1.5-1.5"/>',
  clock: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3.5 2"/>',
  runner: '<circle cx="14.5" cy="4.5" r="1.8"/><path d="m7 21 3.5-5.5 3 2.5.5 3M9 11l2.5-3.5h3.5l2 3.5 2.5 1M11.5 7.5l-1 5.5 3 2.5M4.5 10.5l2.5-2.5 3 .5"/>',
  moon: '<path d="M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z"/>',
  flame: '<path d="M12 21c-3.9 0-6.5-2.6-6.5-6.2 0-3.4 2.5-5.3 3.6-8.3.4 1.6 1.2 2.7 2.3 3.3.3-2.9 1.6-5.4 3.6-6.8-.2 3 1 4.7 2.3 6.5 1 1.4 1.7 3 1.7 5.1 0 3.8-2.8 6.4-7 6.4z"/>',
  shield: '<path d="M12 3 4.5 6v5.5c0 4.6 3.2 8.3 7.5 9.5 4.3-1.2 7.5-4.9 7.5-9.5V6z"/><path d="m9 12 2 2 4-4"/>',
  calendar: '<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17M8 3v4M16 3v4"/>',
  diamond: '<path d="M6.5 4h11l3.5 5-9 11L3 9z"/><path d="M3 9h18M9.5 4 8 9l4 11 4-11-1.5-5"/>'
};
var SVG_NS = "http://www.w3.org/2000/svg";
function toastIcon(key) {
  if (!Object.hasOwn(TOAST_ICONS, key)) return null;
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  svg.classList.add("icon");
  svg.innerHTML = TOAST_ICONS[key];
  return svg;
}
function showToast(text, icon) {
  const stack = $("toastStack");
  if (!stack) return;
  const toast = document.createElement("div");
  toast.className = "toast";
  const drawing = toastIcon(icon);
  if (drawing) toast.append(drawing);
  const label = document.createElement("span");
  label.className = "toast-text";
  label.textContent = String(text ?? "");
  toast.append(label);
  stack.append(toast);
  requestAnimationFrame(() => toast.classList.add("shown"));
  setTimeout(() => {
    toast.classList.add("leaving");
    setTimeout(() => toast.remove(), 400);
  }, 4e3);
}

// pages/history/page_state.js
var hotkeys = { ptt: "PageUp", toggle: "PageDown" };
function applyTheme(theme) {
  const root = document.documentElement;
  if (theme === "light" || theme === "dark") root.dataset.theme = theme;
  else delete root.dataset.theme;
  for (const option of document.querySelectorAll(".theme-option")) {
    option.classList.toggle("active", option.dataset.theme === theme);
    option.setAttribute("aria-pressed", String(option.dataset.theme === theme));
  }
}
function storedTheme() {
  try {
    return localStorage.getItem("theme") ?? "system";
  } catch {
    return "system";
  }
}
function storeTheme(theme) {
  try {
    localStorage.setItem("theme", theme);
  } catch {
  }
}

// pages/history/events.js
import { listen, pageReady } from "./core-MhAYKPMh.js";
var registrations = [];
function listenTo(event, handler) {
  const registered = listen(event, handler).catch(logFailure(`listen ${event}`));
  registrations.push(registered);
  return registered;
}
function announceReady() {
  return Promise.all(registrations).then(() => pageReady()).catch(logFailure("page ready"));
}

// pages/history/records.js
import { api as api2 } from "./api-D-b0LuL8.js";
async function readHistory() {
  const list = await api2.historyList();
  let totals = null;
  try {
    totals = await api2.historyTotals();
  } catch {
    totals = null;
  }
  return { list, totals };
}
async function modifySettings(change) {
  const settings = await api2.getSettings();
  change(settings);
  await api2.saveSettings(settings);
}

// pages/history/shell.js
import { api as api3 } from "./api-D-b0LuL8.js";
var VIEW_KEYS = ["home", "upload", "meeting", "insights", "mind", "coach", "logs", "settings"];
var viewHooks = /* @__PURE__ */ new Map();
function registerView(key, { enter, load, what }) {
  viewHooks.set(key, { enter, load, what });
}
function showView(key) {
  for (const button of document.querySelectorAll(".nav-item")) {
    button.classList.toggle("active", button.dataset.view === key);
    if (button.dataset.view === key) button.setAttribute("aria-current", "page");
    else button.removeAttribute("aria-current");
  }
  for (const name of VIEW_KEYS) {
    const section = document.querySelector(`.view-${name}`);
    if (section) section.hidden = name !== key;
  }
  const main = document.querySelector(".main");
  if (main) main.scrollTop = 0;
  const hooks = viewHooks.get(key);
  if (!hooks) return;
  hooks.enter?.();
  if (hooks.load) Promise.resolve().then(hooks.load).catch(logFailure(hooks.what));
}
function wireNavigation() {
  for (const button of document.querySelectorAll(".nav-item")) {
    button.addEventListener("click", () => {
      if (VIEW_KEYS.includes(button.dataset.view)) showView(button.dataset.view);
    });
  }
}
function showSidebarHotkeys() {
  const ptt = $("sidebarPtt");
  const toggle = $("sidebarToggle");
  if (ptt) ptt.textContent = hotkeyLabel(hotkeys.ptt);
  if (toggle) toggle.textContent = hotkeyLabel(hotkeys.toggle);
}
function showAppVersion() {
  api3.appVersion().then(
    (version) => {
      const label = $("appVersion");
      if (label) label.textContent = `v${version}`;
    },
    () => {
    }
  );
}
function routeNavTo() {
  return listenTo("nav-to", (event) => showView(event.payload === "settings" ? "settings" : "home"));
}
function routeHistoryChanged({ refreshHome: refreshHome2 }) {
  return listenTo("history-changed", () => {
    refreshHome2().catch(() => {
    });
  });
}
function routeCoachAndWiki({ coachBadgeUpdate: coachBadgeUpdate2, loadHomeFillers: loadHomeFillers2, loadCoach: loadCoach2, loadMindMap: loadMindMap2 }) {
  listenTo("coach-updated", () => {
    Promise.resolve().then(coachBadgeUpdate2).catch(() => {
    });
    loadHomeFillers2().catch(() => {
    });
    if (viewShown("coach")) Promise.resolve().then(loadCoach2).catch(() => {
    });
  });
  listenTo("wiki-updated", () => {
    if (viewShown("mind")) Promise.resolve().then(loadMindMap2).catch(() => {
    });
  });
}

// pages/history/home.js
import { api as api4 } from "./api-D-b0LuL8.js";
var HOME_PAGE = 20;
var home = {
  pageSize: HOME_PAGE,
  expanded: /* @__PURE__ */ new Set(),
  lastKey: "",
  lastQuery: null,
  started: 0
  // refreshes started; only the newest may draw the list
};
var peers = {
  seenSetStart: async () => {
  },
  coachBaseUpdate: () => {
  },
  coachBadgeUpdate: () => {
  },
  coachAutoAnalysis: async () => {
  },
  unlockCheck: async () => {
  }
};
function connectHome(connected) {
  Object.assign(peers, connected);
}
function setGreeting() {
  const greeting = document.getElementById("greeting");
  if (greeting) greeting.textContent = greetingFor((/* @__PURE__ */ new Date()).getHours());
}
async function refreshHome() {
  const ticket = ++home.started;
  const query = (document.getElementById("search")?.value ?? "").trim();
  const { list, totals } = await readHistory();
  await peers.seenSetStart(list, totals);
  const stats = homeStats(list, totals);
  peers.coachBaseUpdate(stats.words);
  peers.coachBadgeUpdate(stats.words);
  Promise.resolve().then(() => peers.coachAutoAnalysis(stats.words)).catch(() => {
  });
  document.getElementById("statWords").textContent = formatTotalWords(stats.words);
  document.getElementById("statWpm").textContent = String(stats.wpm);
  document.getElementById("statTime").textContent = formatTalkTime(stats.duration);
  await peers.unlockCheck(list, totals);
  let shown;
  let remainder = 0;
  if (query) {
    shown = await api4.historySearch(query);
  } else {
    shown = list.slice(0, home.pageSize);
    remainder = list.length - shown.length;
  }
  const key = rebuildKey(shown, remainder);
  if (ticket !== home.started) return;
  if (key === home.lastKey && query === home.lastQuery) return;
  home.lastKey = key;
  home.lastQuery = query;
  renderHomeList(shown, remainder);
}
function emptyState() {
  const box = el("div", "empty-state");
  box.append(el("div", "empty-emoji", "🎙️"), el("div", "empty-title", "No transcripts yet"));
  const hint = el("p", "empty-hint");
  hint.append(
    "Tap ",
    el("kbd", "kbd empty-toggle", hotkeyLabel(hotkeys.toggle)),
    " or hold ",
    el("kbd", "kbd empty-ptt", hotkeyLabel(hotkeys.ptt)),
    " and start talking."
  );
  box.append(hint);
  return box;
}
function showEmptyStateHotkeys() {
  const toggle = document.querySelector("#list .empty-toggle");
  const ptt = document.querySelector("#list .empty-ptt");
  if (toggle) toggle.textContent = hotkeyLabel(hotkeys.toggle);
  if (ptt) ptt.textContent = hotkeyLabel(hotkeys.ptt);
}
function renderHomeList(entries, remainder) {
  const list = document.getElementById("list");
  list.replaceChildren();
  if (entries.length === 0) {
    list.append(emptyState());
    return;
  }
  const now = /* @__PURE__ */ new Date();
  let previousLabel = null;
  for (const entry of entries) {
    const when = new Date(Number(entry.timestamp_unix_ms) || 0);
    const label = dayLabel(when, now);
    if (label !== previousLabel) {
      previousLabel = label;
      const day = dayKey(when);
      const header = el("div", "day-header");
      const summarize = el("button", "day-summarize", "Summarize");
      summarize.type = "button";
      summarize.dataset.day = day;
      summarize.setAttribute("aria-expanded", "false");
      header.append(el("span", "day-label", label), summarize);
      const box = el("div", "day-summary");
      box.dataset.day = day;
      box.setAttribute("aria-live", "polite");
      box.hidden = true;
      list.append(header, box);
    }
    list.append(entryRow(entry, when));
  }
  if (remainder > 0) {
    const more = el("button", "show-more", showMoreLabel(remainder));
    more.type = "button";
    more.addEventListener("click", () => {
      home.pageSize += HOME_PAGE;
      home.lastKey = "";
      refreshHome().catch((e) => console.error("home refresh", e));
    });
    list.append(more);
  }
}
function entryRow(entry, when) {
  const failed = isFailedEntry(entry);
  const row = el("div", failed ? "entry failed" : "entry");
  row.dataset.id = String(entry.id);
  if (home.expanded.has(entry.id)) row.classList.add("expanded");
  const time = el("div", "entry-time");
  time.append(el("span", "entry-clock", entryTime(when)));
  if (failed) time.append(el("span", "error-badge", "Error"));
  const body = el("div", "entry-body");
  const text = el("div", "entry-text", failed ? entry.error : entry.text);
  text.tabIndex = 0;
  text.setAttribute("role", "button");
  text.setAttribute("aria-expanded", String(home.expanded.has(entry.id)));
  body.append(text);
  if (!failed) {
    body.append(el("div", "entry-meta", `${formatEntryDuration(entry.duration_ms)} · ${entry.word_count} words`));
  }
  const actions = el("div", "entry-actions");
  const copy = el("button", "entry-action", "Copy");
  copy.type = "button";
  copy.addEventListener("click", () => {
    copyText(failed ? entry.error : entry.text);
  });
  actions.append(copy);
  if (failed) {
    const resend = el("button", "entry-action", "Resend");
    resend.type = "button";
    resend.addEventListener("click", () => resendEntry(resend, entry.id));
    actions.append(resend);
  }
  row.append(time, body, actions);
  const toggle = () => {
    const expanded = row.classList.toggle("expanded");
    if (expanded) home.expanded.add(entry.id);
    else home.expanded.delete(entry.id);
    text.setAttribute("aria-expanded", String(expanded));
  };
  row.addEventListener("click", (e) => {
    if (e.target.closest("button")) return;
    if (String(window.getSelection?.() ?? "") !== "") return;
    toggle();
  });
  text.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    toggle();
  });
  return row;
}
async function resendEntry(button, id) {
  button.disabled = true;
  button.textContent = "Resending…";
  try {
    await api4.retryTranscription(id);
    showToast("Transcript recovered", "mic");
  } catch (e) {
    button.disabled = false;
    button.textContent = "Resend";
    showToast(truncate(e ?? "resend failed", 80), "flame");
  }
}
function wireHomeSearch() {
  const search = document.getElementById("search");
  search?.addEventListener("input", () => {
    if (search.value.trim() === "") home.pageSize = HOME_PAGE;
    refreshHome().catch((e) => console.error("home refresh", e));
  });
}
function renderDaySummary(box, text) {
  box.replaceChildren();
  const { paragraph, bullets } = daySummaryParts(text);
  if (paragraph) box.append(el("p", "summary-text", paragraph));
  if (bullets.length) {
    const ul = el("ul", "summary-bullets");
    for (const b of bullets) ul.append(el("li", "", b));
    box.append(ul);
  }
}
function wireDaySummaries() {
  document.addEventListener("click", (e) => {
    const button = e.target.closest?.(".day-summarize");
    if (!button) return;
    const day = button.dataset.day;
    const box = [...document.querySelectorAll("#list .day-summary")].find((b) => b.dataset.day === day);
    if (!box) return;
    if (box.dataset.loaded === "true") {
      box.hidden = !box.hidden;
      button.setAttribute("aria-expanded", String(!box.hidden));
      return;
    }
    box.hidden = false;
    button.setAttribute("aria-expanded", "true");
    box.classList.remove("error");
    box.textContent = "Summarizing…";
    api4.summarizeDay(day).then(
      (summary) => {
        renderDaySummary(box, summary?.text ?? "");
        box.dataset.loaded = "true";
      },
      (err) => {
        box.classList.add("error");
        box.textContent = `Failed: ${err}`;
      }
    );
  });
}
async function loadHomeFillers() {
  let timeline;
  try {
    timeline = await api4.fillerTimeline();
  } catch {
    return;
  }
  if (!Array.isArray(timeline) || timeline.length === 0) return;
  const latest = timeline[timeline.length - 1];
  const previous = timeline.length > 1 ? timeline[timeline.length - 2] : null;
  document.getElementById("homeFillerScope").textContent = "per 1,000 words";
  const list = document.getElementById("homeFillerList");
  list.replaceChildren();
  const words = Number(latest.words) || 0;
  for (const { word, count } of (latest.counts ?? []).slice(0, 6)) {
    const item = el("li", "filler-item");
    const rate = fillerRate(latest, word);
    const value = el("span", "filler-rate", formatFillerRate(rate));
    value.title = `${count} in ${words.toLocaleString()} words`;
    item.append(el("span", "filler-word", word), value);
    const trend = previous ? fillerTrend(rate, fillerRate(previous, word)) : null;
    if (trend) {
      const mark = el("span", `filler-trend trend-${trend.kind}`, trend.text);
      mark.title = trend.title;
      item.append(mark);
    }
    list.append(item);
  }
}

// pages/history/upload.js
import { openDialog } from "./core-MhAYKPMh.js";
import { api as api5 } from "./api-D-b0LuL8.js";
var AUDIO_EXTENSIONS = ["mp3", "m4a", "wav", "webm", "ogg", "oga", "opus", "flac", "mp4", "mpeg", "mpga"];
var upload = { path: null };
async function chooseAudioFile() {
  let picked;
  try {
    picked = await openDialog({ multiple: false, directory: false, filters: [{ name: "Audio", extensions: AUDIO_EXTENSIONS }] });
  } catch (e) {
    console.error("file pick failed", e);
    return;
  }
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (!path) return;
  upload.path = path;
  document.getElementById("uploadFilename").textContent = fileNameOf(path);
  document.getElementById("uploadTranscribe").disabled = false;
  setStatus("uploadStatus", "");
}
async function transcribeChosen() {
  if (!upload.path) return;
  const transcribe = document.getElementById("uploadTranscribe");
  const choose = document.getElementById("uploadChoose");
  const card = document.getElementById("uploadResultCard");
  transcribe.disabled = true;
  choose.disabled = true;
  setStatus("uploadStatus", "Transcribing… this can take a while for long files.");
  card.hidden = true;
  try {
    const text = await api5.transcribeUpload(upload.path, document.getElementById("uploadSaveHistory").checked);
    document.getElementById("uploadResultText").textContent = text ?? "";
    card.hidden = false;
    setStatus("uploadStatus", "Done.");
  } catch (e) {
    setStatus("uploadStatus", truncate(e ?? "transcription failed", 240), true);
  } finally {
    transcribe.disabled = false;
    choose.disabled = false;
  }
}
function wireUploadView() {
  document.getElementById("uploadSaveHistory").checked = false;
  document.getElementById("uploadChoose").addEventListener("click", chooseAudioFile);
  document.getElementById("uploadTranscribe").addEventListener("click", transcribeChosen);
  document.getElementById("uploadCopy").addEventListener("click", () => {
    const text = document.getElementById("uploadResultText").textContent;
    if (text) copyText(text);
  });
}

// pages/history/meeting.js
import { api as api6 } from "./api-D-b0LuL8.js";
var MEETING_EXTENSION_URL = "https://chromewebstore.google.com/search/Quorbel";
var MEETING_LISTENING = "Listening… text appears as people talk.";
var MEETING_NOTES_LABEL = "Meeting ended — writing your notes…";
var MEETING_SPEAKERS_LABEL = "Meeting ended — figuring out who said what…";
var meetingView = {
  sub: "idle",
  live: [],
  // the last segment list of the running meeting
  current: null,
  // the Meeting shown in detail
  clockStart: 0,
  timer: null,
  // the clock runs exactly while this is set
  listTicket: 0
  // list loads started; only the newest may draw
};
var frame = {
  showView: () => {
  }
};
function connectMeeting(connected) {
  Object.assign(frame, connected);
}
function meetingClock(ms) {
  const s = Math.floor((Number(ms) || 0) / 1e3);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}
function meetingDuration(ms) {
  const m = Math.round((Number(ms) || 0) / 6e4);
  return m < 1 ? "<1 min" : `${m} min`;
}
function meetingStartText(ms, locale) {
  return new Date(Number(ms) || 0).toLocaleString(locale, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}
function storedSpeakerName(id, names) {
  if (!names || typeof names !== "object" || !Object.hasOwn(names, id)) return "";
  return typeof names[id] === "string" ? names[id] : "";
}
function meetingSpeakerLabel(id, names) {
  const speaker = String(id ?? "");
  const name = storedSpeakerName(speaker, names).trim();
  if (name) return name;
  if (speaker === "you") return "You";
  if (speaker === "others") return "Others";
  if (/^s[0-9]+$/.test(speaker)) return `Speaker ${speaker.slice(1)}`;
  return speaker;
}
function meetingSpeakerClass(id) {
  const speaker = String(id ?? "");
  if (speaker === "you") return "mseg-you";
  if (speaker === "others") return "mseg-others";
  if (/^s[0-9]+$/.test(speaker)) {
    const n = BigInt(speaker.slice(1));
    if (n >= 1n) return `mseg-p${Number((n - 1n) % 4n) + 1}`;
  }
  let h = 0;
  for (const ch of speaker) h = Math.imul(h, 31) + ch.charCodeAt(0) | 0;
  return `mseg-p${Math.abs(h) % 4 + 1}`;
}
function meetingTranscriptText(segments, names) {
  return (segments ?? []).map((s) => `[${meetingClock(s.t_ms)}] ${meetingSpeakerLabel(s.speaker, names)}: ${String(s.text ?? "")}`).join("\n");
}
function meetingNotesText(notes) {
  const lines = [String(notes.title ?? ""), "", `TL;DR: ${String(notes.tldr ?? "")}`, "", String(notes.summary ?? ""), ""];
  for (const topic of notes.key_topics ?? []) {
    lines.push(`## ${String(topic.heading ?? "")}`);
    for (const point of topic.points ?? []) lines.push(`- ${String(point)}`);
    lines.push("");
  }
  const items = notes.action_items ?? [];
  if (items.length > 0) {
    lines.push("## Action items");
    for (const item of items) lines.push(`- [ ] ${String(item)}`);
  }
  return lines.join("\n");
}
function meetingRowMeta(summary, locale) {
  const parts = [meetingStartText(summary.started_at_ms, locale), meetingDuration(summary.duration_ms)];
  const k = Number(summary.action_items) || 0;
  if (k > 0) parts.push(k === 1 ? "1 action item" : `${k} action items`);
  if (!summary.has_notes) parts.push("no notes");
  return parts.join(" · ");
}
function meetingDetailMeta(meeting, locale) {
  const n = (meeting.segments ?? []).length;
  return `${meetingStartText(meeting.started_at_ms, locale)} · ${meetingDuration(meeting.duration_ms)} · ${n} segments`;
}
function meetingTitle(notes) {
  const title = notes && typeof notes.title === "string" ? notes.title : "";
  return title.trim() ? title : "Untitled meeting";
}
function meetingStatusEffect(payload) {
  const text = String(payload ?? "");
  let label = text;
  let kind = "plain";
  if (text === "notes") {
    label = MEETING_NOTES_LABEL;
    kind = "processing";
  } else if (text === "speakers") {
    label = MEETING_SPEAKERS_LABEL;
    kind = "processing";
  } else if (text === "stopped") {
    label = null;
    kind = "stopped";
  } else if (text.startsWith("recording")) {
    kind = "recording";
  }
  const alert = /error|needed|unavailable/i.test(text);
  return { label, kind, alert };
}
function enterMeetingSub(sub) {
  meetingView.sub = sub;
  $("meetingIdle").hidden = sub !== "idle";
  $("meetingSession").hidden = sub !== "session";
  $("meetingDetail").hidden = sub !== "detail";
  if (sub === "idle") {
    meetingView.current = null;
    loadMeetingList().catch((e) => console.error("meeting list failed", e));
  }
}
function setMeetingStatus(text, isError) {
  const status = $("meetingStatus");
  status.textContent = truncate(text, 240);
  status.classList.toggle("error", !!isError);
}
function setSessionLabel(text) {
  $("msessionState").textContent = truncate(text, 240);
}
function meetingPlaceholder(area, text) {
  area.replaceChildren(el("div", "meeting-empty", text));
}
function startMeetingClock() {
  $("meetingNavDot").hidden = false;
  meetingView.clockStart = Date.now();
  $("msessionTimer").textContent = "0:00";
  if (meetingView.timer !== null) clearInterval(meetingView.timer);
  meetingView.timer = setInterval(() => {
    $("msessionTimer").textContent = meetingClock(Date.now() - meetingView.clockStart);
  }, 1e3);
  setSessionLabel("Recording");
  const stop = $("msessionStop");
  stop.disabled = false;
  stop.textContent = "End meeting";
  $("meetingSession").classList.remove("msession-processing");
}
function stopMeetingClock() {
  $("meetingNavDot").hidden = true;
  if (meetingView.timer !== null) clearInterval(meetingView.timer);
  meetingView.timer = null;
}
function showProcessingLook() {
  $("meetingSession").classList.add("msession-processing");
  const stop = $("msessionStop");
  stop.disabled = true;
  stop.textContent = "Ending…";
}
function resetLiveTranscript() {
  meetingView.live = [];
  meetingPlaceholder($("meetingTranscript"), MEETING_LISTENING);
}
function hideMeetingSuggestion() {
  $("meetingSuggest").hidden = true;
}
function showMeetingSuggestion(title) {
  $("meetingSuggestTitle").textContent = title;
  $("meetingSuggest").hidden = false;
  frame.showView("meeting");
}
async function startMeetingFromView(button) {
  resetLiveTranscript();
  setMeetingStatus("", false);
  if (button) button.disabled = true;
  const language = $("meetingLanguage").value;
  try {
    await api6.startMeeting(language || void 0);
    startMeetingClock();
    enterMeetingSub("session");
    hideMeetingSuggestion();
  } catch (e) {
    setMeetingStatus(String(e ?? "could not start the meeting"), true);
  } finally {
    if (button) button.disabled = false;
  }
}
async function endMeetingFromView() {
  const stop = $("msessionStop");
  stop.disabled = true;
  stop.textContent = "Ending…";
  try {
    await api6.stopMeeting();
    stopMeetingClock();
    setSessionLabel(MEETING_NOTES_LABEL);
    $("meetingSession").classList.add("msession-processing");
  } catch (e) {
    stop.disabled = false;
    stop.textContent = "End meeting";
    setSessionLabel(String(e ?? "could not end the meeting"));
  }
}
function renderMeetingRows(area, segments, names, rename) {
  if (!segments || segments.length === 0) {
    meetingPlaceholder(area, "No speech captured yet.");
    return;
  }
  const rows = document.createDocumentFragment();
  for (const segment of segments) {
    const speaker = String(segment.speaker ?? "");
    const row = el("div", `mseg ${meetingSpeakerClass(speaker)}`);
    const head = el("div", "mseg-head");
    const renames = rename && speaker !== "you" && speaker !== "others";
    const who = el(renames ? "button" : "span", "mseg-who", meetingSpeakerLabel(speaker, names));
    if (renames) {
      who.type = "button";
      who.classList.add("mseg-rename");
      who.title = "Click to name this speaker";
      who.addEventListener("click", () => rename(speaker));
    }
    head.append(who, el("span", "mseg-time", meetingClock(segment.t_ms)));
    row.append(head, el("div", "mseg-text", String(segment.text ?? "")));
    rows.append(row);
  }
  area.replaceChildren(rows);
}
function drawLiveTranscript() {
  const area = $("meetingTranscript");
  renderMeetingRows(area, meetingView.live, null, null);
  area.scrollTop = area.scrollHeight;
}
async function loadMeetingList() {
  const ticket = ++meetingView.listTicket;
  const summaries = await api6.listMeetings();
  if (ticket !== meetingView.listTicket) return;
  const list = $("meetingList");
  if (!Array.isArray(summaries) || summaries.length === 0) {
    list.replaceChildren(el("div", "meeting-empty", "No meetings yet — your recorded meetings, notes, and action items will collect here."));
    return;
  }
  const rows = document.createDocumentFragment();
  for (const summary of summaries) {
    const row = el("button", "meeting-row");
    row.type = "button";
    const text = el("div", "meeting-row-text");
    text.append(el("div", "meeting-row-title", String(summary.title ?? "")), el("div", "meeting-row-meta", meetingRowMeta(summary)));
    const mark = el("span", "meeting-row-mark", "›");
    mark.setAttribute("aria-hidden", "true");
    row.append(text, mark);
    row.addEventListener("click", () => {
      openMeeting(summary.id).then((shown) => {
        if (shown && (document.activeElement === row || document.activeElement === document.body)) $("mdTitle").focus();
      });
    });
    rows.append(row);
  }
  list.replaceChildren(rows);
}
async function openMeeting(id) {
  let loaded;
  try {
    loaded = await api6.getMeeting(id);
  } catch (e) {
    console.error("open meeting failed", e);
    return false;
  }
  meetingView.current = loaded;
  renderMeetingDetail();
  enterMeetingSub("detail");
  return true;
}
function notesBlock(heading) {
  const block = el("div", "md-block");
  block.append(el("div", "md-heading", heading));
  return block;
}
function bulletList(items) {
  const list = el("ul", "md-bullets");
  for (const item of items) list.append(el("li", "", String(item)));
  return list;
}
function renderMeetingNotes(area, meeting) {
  const notes = meeting.notes;
  if (!notes) {
    const note = el(
      "div",
      "meeting-empty md-notes-missing",
      meeting.notes_error ? `Notes couldn't be generated: ${meeting.notes_error}` : "No notes for this meeting yet."
    );
    const generate = el("button", "btn primary md-generate", "Generate notes");
    generate.type = "button";
    generate.addEventListener("click", () => generateMeetingNotes(meeting.id, generate, note));
    area.replaceChildren(note, generate);
    return;
  }
  const blocks = [];
  if (notes.tldr) {
    const block = notesBlock("TL;DR");
    block.append(el("p", "md-tldr", String(notes.tldr)));
    blocks.push(block);
  }
  if (notes.summary) {
    const block = notesBlock("Executive summary");
    block.append(el("p", "md-summary", String(notes.summary)));
    blocks.push(block);
  }
  const topics = notes.key_topics ?? [];
  if (topics.length > 0) {
    const block = notesBlock("Key topics");
    for (const topic of topics) {
      const box = el("div", "md-topic");
      box.append(el("div", "md-topic-heading", String(topic.heading ?? "")));
      if ((topic.points ?? []).length > 0) box.append(bulletList(topic.points));
      block.append(box);
    }
    blocks.push(block);
  }
  const items = notes.action_items ?? [];
  if (items.length > 0) {
    const block = notesBlock("Action items");
    block.append(bulletList(items));
    blocks.push(block);
  }
  area.replaceChildren(...blocks);
}
async function generateMeetingNotes(id, button, note) {
  button.disabled = true;
  button.textContent = "Writing notes…";
  try {
    const updated = await api6.regenerateNotes(id);
    meetingView.current = updated;
    renderMeetingDetail();
  } catch (e) {
    button.disabled = false;
    button.textContent = "Generate notes";
    note.textContent = truncate(`Notes couldn't be generated: ${String(e ?? "")}`, 240);
  }
}
function renderMeetingDetail() {
  const meeting = meetingView.current;
  if (!meeting) return;
  $("mdTitle").textContent = meetingTitle(meeting.notes);
  $("mdMeta").textContent = meetingDetailMeta(meeting);
  renderMeetingNotes($("mdNotes"), meeting);
  renderMeetingRows($("mdTranscript"), meeting.segments ?? [], meeting.speaker_names, renameMeetingSpeaker);
}
function renameMeetingSpeaker(speaker) {
  const meeting = meetingView.current;
  if (!meeting) return;
  const label = meetingSpeakerLabel(speaker, meeting.speaker_names);
  const name = window.prompt(`Who is ${label}? (leave empty to reset)`, storedSpeakerName(speaker, meeting.speaker_names));
  if (name === null) return;
  api6.renameSpeaker(meeting.id, speaker, name).then(
    (updated) => {
      meetingView.current = updated;
      renderMeetingDetail();
    },
    (e) => console.error("rename speaker failed", e)
  );
}
async function deleteCurrentMeeting() {
  const meeting = meetingView.current;
  if (!meeting) return;
  if (!window.confirm("Delete this meeting and its notes? This can't be undone.")) return;
  try {
    await api6.deleteMeeting(meeting.id);
  } catch (e) {
    console.error("delete meeting failed", e);
  }
  enterMeetingSub("idle");
}
function showMeetingTab(tab) {
  for (const button of document.querySelectorAll(".mtab")) {
    button.classList.toggle("active", button.dataset.mtab === tab);
    button.setAttribute("aria-pressed", String(button.dataset.mtab === tab));
  }
  $("mdNotes").hidden = tab !== "notes";
  $("mdTranscript").hidden = tab !== "transcript";
}
function saveMeetingSetting(field, value, failure) {
  modifySettings((s) => {
    s[field] = value;
  }).catch((e) => console.error(failure, e));
}
function onMeetingStatus(payload) {
  const { label, kind, alert } = meetingStatusEffect(payload);
  if (kind === "processing") {
    stopMeetingClock();
    showProcessingLook();
  } else if (kind === "stopped") {
    stopMeetingClock();
  } else if (kind === "recording" && meetingView.timer === null) {
    resetLiveTranscript();
    startMeetingClock();
    enterMeetingSub("session");
    hideMeetingSuggestion();
  }
  if (label !== null) setSessionLabel(label);
  if (alert) setMeetingStatus(label, true);
}
function onMeetingTranscript(payload) {
  let segments;
  try {
    segments = JSON.parse(String(payload));
  } catch {
    return;
  }
  if (!Array.isArray(segments)) return;
  meetingView.live = segments;
  drawLiveTranscript();
}
function onMeetingDone(payload) {
  stopMeetingClock();
  const id = String(payload ?? "").trim();
  if (!id) {
    enterMeetingSub("idle");
    return;
  }
  openMeeting(id).then((shown) => {
    if (!shown) enterMeetingSub("idle");
  });
}
function wireMeetingView() {
  const toggle = $("meetingToggle");
  toggle.addEventListener("click", () => startMeetingFromView(toggle));
  $("meetingSuggestStart").addEventListener("click", () => startMeetingFromView(null));
  $("meetingSuggestDismiss").addEventListener("click", () => {
    hideMeetingSuggestion();
    api6.dismissMeetingSuggestion().catch(() => {
    });
  });
  $("msessionStop").addEventListener("click", endMeetingFromView);
  $("meetingCopy").addEventListener("click", () => {
    if (meetingView.live.length > 0) copyText(meetingTranscriptText(meetingView.live, null));
  });
  $("meetingLanguage").addEventListener("change", (e) => {
    saveMeetingSetting("meeting_language", e.target.value || "auto", "save meeting language failed");
  });
  $("meetingAutoRecord").addEventListener("change", (e) => {
    saveMeetingSetting("auto_record_meetings", e.target.checked, "save auto-record failed");
  });
  $("meetingGetExtension").addEventListener("click", (e) => {
    e.preventDefault();
    api6.openUrl(MEETING_EXTENSION_URL).catch((err) => console.error("open url failed", err));
  });
  $("mdBack").addEventListener("click", () => {
    enterMeetingSub("idle");
    $("meetingListTitle").focus();
  });
  $("mdCopyNotes").addEventListener("click", () => {
    const notes = meetingView.current?.notes;
    if (notes) copyText(meetingNotesText(notes));
  });
  $("mdCopyTranscript").addEventListener("click", () => {
    const meeting = meetingView.current;
    if (meeting) copyText(meetingTranscriptText(meeting.segments ?? [], meeting.speaker_names));
  });
  $("mdDelete").addEventListener("click", deleteCurrentMeeting);
  for (const tab of document.querySelectorAll(".mtab")) {
    tab.addEventListener("click", () => showMeetingTab(tab.dataset.mtab));
  }
}
function startMeetingView() {
  listenTo("meeting-detected", (event) => showMeetingSuggestion(String(event.payload ?? "")));
  api6.getMeetingSuggestion().then(
    (title) => {
      if (typeof title === "string" && title !== "") showMeetingSuggestion(title);
    },
    () => {
    }
  );
  listenTo("meeting-transcript", (event) => onMeetingTranscript(event.payload));
  listenTo("meeting-status", (event) => onMeetingStatus(event.payload));
  listenTo("meeting-done", (event) => onMeetingDone(event.payload));
  api6.meetingActive().then(
    (active) => {
      if (active !== true) return;
      startMeetingClock();
      enterMeetingSub("session");
    },
    () => {
    }
  );
  loadMeetingList().catch((e) => console.error("meeting list failed", e));
}

// pages/history/insights.js
import { api as api7 } from "./api-D-b0LuL8.js";
var seenAchievements = { ids: /* @__PURE__ */ new Set(), start: null };
function saveSeenAchievements() {
  return api7.saveSeenAchievements([...seenAchievements.ids]).catch(() => {
  });
}
function seenSetStart(list, totals) {
  seenAchievements.start ??= (async () => {
    let stored;
    try {
      stored = await api7.getSeenAchievements();
    } catch {
      return;
    }
    if (Array.isArray(stored) && stored.length > 0) {
      for (const id of stored) seenAchievements.ids.add(String(id));
      return;
    }
    const stats = achievementStats(list, totals);
    for (const a of ACHIEVEMENTS) if (isUnlocked(a, stats)) seenAchievements.ids.add(a.id);
    await saveSeenAchievements();
  })();
  return seenAchievements.start;
}
function announceUnlocked(fresh, before = () => {
}) {
  if (fresh.length === 0) return;
  for (const a of fresh) seenAchievements.ids.add(a.id);
  saveSeenAchievements();
  fresh.forEach(
    (a, i) => setTimeout(() => {
      before(a);
      showToast(`Achievement unlocked: ${a.title}`, a.icon);
    }, i * 600)
  );
}
async function unlockCheck(list, totals) {
  const stats = achievementStats(list, totals);
  announceUnlocked(ACHIEVEMENTS.filter((a) => isUnlocked(a, stats) && !seenAchievements.ids.has(a.id)));
}
async function loadInsights() {
  const { list, totals } = await readHistory();
  let rows = [];
  try {
    rows = await api7.dailyStats();
  } catch {
    rows = [];
  }
  const today = /* @__PURE__ */ new Date();
  drawInsightCards(insightTotals(list, totals));
  const words = dayWords(rows, list);
  drawDailyBars(lastFourteenDays(today, words));
  drawHeatmap(today, words);
  drawAchievements(achievementStats(list, totals));
}
function drawInsightCards({ words, duration, count }) {
  document.getElementById("iWpm").textContent = String(wordsPerMinute(words, duration));
  document.getElementById("iTotalWords").textContent = words.toLocaleString();
  document.getElementById("iTotalSessions").textContent = `across ${count.toLocaleString()} transcripts`;
  document.getElementById("iTalkTime").textContent = formatTalkTime(duration);
  document.getElementById("iTranscripts").textContent = count.toLocaleString();
}
function drawDailyBars(days) {
  const bars = document.getElementById("dailyBars");
  bars.replaceChildren();
  for (const day of days) {
    const column = el("div", "day-col");
    column.title = `${day.date.toLocaleDateString()}: ${wordCountText(day.words)}`;
    column.setAttribute("role", "img");
    column.setAttribute("aria-label", column.title);
    const area = el("div", "day-bar-area");
    if (day.height > 0) {
      const bar = el("div", "day-bar");
      bar.style.height = `${day.height}%`;
      area.append(bar);
    }
    const weekday = day.date.toLocaleDateString(void 0, { weekday: "short" }).slice(0, 2).toUpperCase();
    column.append(area, el("div", "day-weekday", weekday), el("div", "day-num", String(day.date.getDate())));
    bars.append(column);
  }
  const sum = days.reduce((s, d) => s + d.words, 0);
  document.getElementById("iBarsHint").textContent = `${wordCountText(sum)} in 14 days`;
}
function drawHeatmap(today, words) {
  const grid = document.getElementById("heatmap");
  grid.replaceChildren();
  const todayKey = dayKey(today);
  for (const week of heatmapWeeks(today)) {
    const column = el("div", "heat-week");
    for (const date of week) {
      const key = dayKey(date);
      const n = key > todayKey ? 0 : words.get(key) ?? 0;
      const cell = el("div", `heat-cell l${heatLevel(n)}`);
      cell.dataset.date = key;
      cell.title = `${date.toLocaleDateString()}: ${n} words`;
      cell.setAttribute("role", "img");
      cell.setAttribute("aria-label", cell.title);
      column.append(cell);
    }
    grid.append(column);
  }
}
function drawAchievements(stats) {
  const grid = document.getElementById("achievementsGrid");
  grid.replaceChildren();
  const entries = achievementGrid(stats);
  const unlocked = entries.filter((a) => a.unlocked).length;
  document.getElementById("achievementsProgress").textContent = `${unlocked} / ${ACHIEVEMENTS.length} unlocked`;
  const fresh = [];
  const cards = /* @__PURE__ */ new Map();
  for (const a of entries) {
    const card = el("div", a.unlocked ? "achievement unlocked" : "achievement locked");
    card.dataset.id = a.id;
    const tile = el("div", "achievement-icon");
    const icon = toastIcon(a.icon);
    if (icon) tile.append(icon);
    const bar = el("div", "achievement-bar");
    const fill = el("div", "achievement-fill");
    fill.style.width = `${Math.min(100, a.value / a.target * 100)}%`;
    bar.append(fill);
    const status = a.unlocked ? "Unlocked" : `${a.value.toLocaleString()} / ${a.target.toLocaleString()}`;
    const text = el("div", "achievement-text");
    text.append(
      el("div", "achievement-title", a.title),
      el("div", "achievement-desc", a.desc),
      bar,
      el("div", "achievement-status", status)
    );
    card.append(tile, text);
    grid.append(card);
    if (a.unlocked && !seenAchievements.ids.has(a.id)) {
      fresh.push(a);
      cards.set(a.id, card);
    }
  }
  announceUnlocked(fresh, (a) => celebrate(cards.get(a.id)));
}
var SPARKLE_COLOURS = ["#fbbf24", "#fb7185", "#a78bfa", "#34d399", "#60a5fa"];
function celebrate(card) {
  card.classList.add("achievement-celebrate");
  for (let i = 0; i < 12; i += 1) {
    const spark = el("span", "sparkle");
    spark.style.background = SPARKLE_COLOURS[i % SPARKLE_COLOURS.length];
    spark.style.setProperty("--dx", `${(Math.random() - 0.5) * 120}px`);
    spark.style.setProperty("--dy", `${(Math.random() - 0.5) * 120}px`);
    spark.style.animationDelay = `${Math.random() * 200}ms`;
    card.append(spark);
    setTimeout(() => spark.remove(), 900);
  }
}

// pages/history/mindmap.js
import { api as api8 } from "./api-D-b0LuL8.js";
var mindMap = {
  nodes: [],
  edges: [],
  adjacency: [],
  highlighted: -1,
  temperature: 0,
  running: false,
  userMoved: false,
  view: { x: 0, y: 0, scale: 1 },
  currentPage: null
};
var NO_NEIGHBOURS = /* @__PURE__ */ new Set();
function mindCanvas() {
  return document.getElementById("mindCanvas");
}
async function loadMindMap() {
  let graph;
  try {
    graph = await api8.wikiGraph();
  } catch (e) {
    console.error("mind graph load failed", e);
    return;
  }
  const nodes = Array.isArray(graph?.nodes) ? graph.nodes : [];
  const empty = document.getElementById("mindEmpty");
  if (empty) empty.hidden = nodes.length > 0;
  setGraph({ nodes, edges: Array.isArray(graph?.edges) ? graph.edges : [] });
}
function setGraph(graph) {
  mindMap.nodes = placeGraphNodes(mindMap.nodes, graph.nodes);
  mindMap.edges = graph.edges;
  mindMap.adjacency = graphAdjacency(mindMap.nodes.length, mindMap.edges);
  mindMap.temperature = 1;
  if (!mindMap.running) {
    mindMap.running = true;
    for (const type of ["mousemove", "mousedown", "mouseup", "click", "wheel", "keydown", "keyup", "focusin", "resize"]) {
      window.addEventListener(type, wakeMindFrames, { capture: true, passive: true });
    }
    const card = mindCanvas()?.parentElement;
    if (card) new ResizeObserver(wakeMindFrames).observe(card);
  }
  wakeMindFrames();
}
var mindFrameAsked = false;
var drawnPicture = "";
function wakeMindFrames() {
  if (!mindMap.running || mindFrameAsked) return;
  mindFrameAsked = true;
  requestAnimationFrame(mindFrame);
}
function mindPicture() {
  const parts = [];
  for (const [key, value] of Object.entries(mindMap)) {
    if (value === null || typeof value !== "object") parts.push(`${key}=${value}`);
  }
  let sum = 0;
  for (const p of mindMap.nodes) sum += p.x * 3 + p.y * 7 + p.r;
  const { w, h } = mindCardSize();
  const { view } = mindMap;
  parts.push(mindMap.nodes.length, mindMap.edges.length, sum, view.x, view.y, view.scale, w, h, window.devicePixelRatio);
  return parts.join("|");
}
var shownNodes = null;
var shownEdges = null;
function mindFrame() {
  mindFrameAsked = false;
  if (!mindCanvas() || !viewShown("mind")) return;
  const frameStart = performance.now();
  if (mindMap.temperature > LAYOUT_REST) {
    layoutStep(mindMap.nodes, mindMap.edges, mindMap.temperature);
    mindMap.temperature *= LAYOUT_COOLING;
    if (!mindMap.userMoved) fitView();
  }
  const picture = mindPicture();
  const changed = picture !== drawnPicture || shownNodes !== mindMap.nodes || shownEdges !== mindMap.edges;
  if (mindMap.nodes.length > EXACT_REPULSION_LIMIT) {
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
  if (changed || largeDrawing || mindMap.temperature > LAYOUT_REST) wakeMindFrames();
}
function mindCardSize() {
  const card = mindCanvas()?.parentElement;
  return card ? { w: card.clientWidth, h: card.clientHeight } : { w: 0, h: 0 };
}
function fitView() {
  const { w, h } = mindCardSize();
  const fitted = fitTransform(mindMap.nodes, w, h);
  if (fitted) mindMap.view = fitted;
}
function drawGraph() {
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
    startLargeDrawing("");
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
var EDGE_HOT = "rgba(139, 92, 246, 0.85)";
var EDGE_DIMMED = "rgba(148,155,164,0.07)";
var EDGE_PLAIN = "rgba(148,155,164,0.18)";
var LABEL_HOT = "#e8e2ff";
var LABEL_PLAIN = "rgba(200,205,213,0.85)";
function nodeFill(i, focus, neighbours) {
  if (i === mindMap.highlighted) return "#8b5cf6";
  if (focus && !neighbours.has(i)) return "rgba(160,166,175,0.25)";
  return "#c6cbd3";
}
function setLabelFont(ctx) {
  ctx.font = `${Math.max(10, 11 / mindMap.view.scale)}px system-ui, sans-serif`;
  ctx.textAlign = "center";
}
var SLICE_MS = 6;
var EDGES_PER_PATH = 512;
var largeDrawing = null;
var largeCanvas = null;
function canvasSize() {
  const { w, h } = mindCardSize();
  const ratio = window.devicePixelRatio || 1;
  return { w, h, ratio, pw: Math.round(w * ratio), ph: Math.round(h * ratio) };
}
function clearedScreen(canvas, { w, h, pw, ph }) {
  if (canvas.width !== pw || canvas.height !== ph) {
    canvas.width = pw;
    canvas.height = ph;
    canvas.style.width = `${w}px`;
    canvas.style.height = `${h}px`;
  }
  const ctx = canvas.getContext("2d");
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, pw, ph);
  return ctx;
}
function startLargeDrawing(picture) {
  const size = canvasSize();
  largeCanvas ??= document.createElement("canvas");
  largeCanvas.width = size.pw;
  largeCanvas.height = size.ph;
  const ctx = largeCanvas.getContext("2d");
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
    labelled: nodes.flatMap((p, i) => showsLabel(i, p.degree, highlighted, neighbours, view.scale) ? [i] : []),
    stage: 0,
    next: 0
  };
}
function continueLargeDrawing(deadline) {
  const d = largeDrawing;
  const { ctx, xs, ys, nodes, edges, highlighted } = d;
  const n = nodes.length;
  while (d.stage < 4) {
    if (performance.now() > deadline) return false;
    if (d.stage === 0 || d.stage === 1) {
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
        ctx.textAlign = "center";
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
function showLargeDrawing() {
  clearedScreen(mindCanvas(), largeDrawing.size).drawImage(largeCanvas, 0, 0);
  largeDrawing = null;
}
function mindPointer(canvas, e) {
  return toWorld(mindMap.view, e.clientX, e.clientY, canvas.getBoundingClientRect());
}
function wireMindMapCanvas() {
  const canvas = mindCanvas();
  if (!canvas) return;
  let moved = false;
  let pressed = -1;
  let panning = false;
  let lastX = 0;
  let lastY = 0;
  canvas.addEventListener("mousedown", (e) => {
    moved = false;
    lastX = e.clientX;
    lastY = e.clientY;
    const at = mindPointer(canvas, e);
    pressed = hitTest(mindMap.nodes, at.x, at.y);
    panning = pressed === -1;
  });
  window.addEventListener("mousemove", (e) => {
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
        canvas.style.cursor = h >= 0 ? "pointer" : "grab";
      }
    }
  });
  window.addEventListener("mouseup", () => {
    panning = false;
    pressed = -1;
  });
  canvas.addEventListener("click", (e) => {
    if (moved) return;
    const at = mindPointer(canvas, e);
    const hit = hitTest(mindMap.nodes, at.x, at.y);
    if (hit >= 0) openWikiPage(mindMap.nodes[hit].slug);
  });
  canvas.addEventListener(
    "wheel",
    (e) => {
      e.preventDefault();
      const rect = canvas.getBoundingClientRect();
      const px = e.clientX - rect.left - rect.width / 2;
      const py = e.clientY - rect.top - rect.height / 2;
      mindMap.view = zoomAround(mindMap.view, px, py, e.deltaY);
      mindMap.userMoved = true;
    },
    { passive: false }
  );
}
function mindChip(text, extraClass) {
  return el("span", extraClass ? `mind-chip ${extraClass}` : "mind-chip", text);
}
async function openWikiPage(slug) {
  let page;
  try {
    page = await api8.wikiPage(slug);
  } catch (e) {
    console.error("open wiki page failed", e);
    return;
  }
  mindMap.currentPage = page.slug;
  document.getElementById("mindPageTitle").textContent = String(page.title ?? "");
  const meta = document.getElementById("mindPageMeta");
  meta.replaceChildren();
  const kind = String(page.kind ?? "");
  const kindClass = kind.replace(/[^a-z0-9-]/g, "");
  meta.append(mindChip(kind, kindClass ? `mind-chip-${kindClass}` : ""));
  for (const tag of Array.isArray(page.tags) ? page.tags : []) meta.append(mindChip(`#${tag}`));
  const n = Array.isArray(page.sources) ? page.sources.length : 0;
  meta.append(el("span", "mind-meta-hint", `built from ${n} ${n === 1 ? "day" : "days"} · updated ${page.updated ?? ""}`));
  document.getElementById("mindPageBody").innerHTML = renderWikiMarkdown(page.body ?? "");
  document.getElementById("mindReader").hidden = false;
}
async function deleteOpenWikiPage() {
  if (!mindMap.currentPage) return;
  const title = document.getElementById("mindPageTitle").textContent;
  if (!window.confirm(`Delete "${title}" from your mind map? This can't be undone.`)) return;
  try {
    await api8.wikiDeletePage(mindMap.currentPage);
  } catch (e) {
    console.error("delete wiki page failed", e);
    return;
  }
  mindMap.currentPage = null;
  closeMindReader();
  mindMap.highlighted = -1;
  await loadMindMap();
}
function wireMindMapReader() {
  document.getElementById("mindReaderClose")?.addEventListener("click", closeMindReader);
  document.getElementById("mindReader")?.addEventListener("keydown", (e) => {
    if (e.key === "Escape") closeMindReader();
  });
  document.getElementById("mindPageBody")?.addEventListener("click", (e) => {
    const link = e.target.closest?.("[data-slug]");
    if (!link) return;
    e.preventDefault();
    openWikiPage(link.dataset.slug).then(() => {
      if (!link.isConnected && document.activeElement === document.body) document.getElementById("mindPageTitle")?.focus();
    });
  });
  document.getElementById("mindPageDelete")?.addEventListener("click", () => {
    deleteOpenWikiPage().catch((e) => console.error("delete wiki page failed", e));
  });
}
function closeMindReader() {
  const reader = document.getElementById("mindReader");
  const hadFocus = reader.contains(document.activeElement);
  reader.hidden = true;
  if (hadFocus) mindCanvas()?.focus();
}
function wireMindMapKeyboard() {
  const canvas = mindCanvas();
  const announce = document.getElementById("mindAnnounce");
  if (!canvas) return;
  let focused = null;
  const focusedIndex = () => mindMap.nodes.findIndex((n) => n.slug === focused);
  const moveTo = (i) => {
    const node = mindMap.nodes[i];
    if (!node) return;
    focused = node.slug;
    mindMap.highlighted = i;
    const links = mindMap.adjacency[i]?.size ?? 0;
    if (announce) announce.textContent = `${node.title}, page ${i + 1} of ${mindMap.nodes.length}, ${links} ${links === 1 ? "link" : "links"}`;
  };
  canvas.addEventListener("focus", () => {
    if (mindMap.nodes.length === 0) return;
    const i = focusedIndex();
    moveTo(i >= 0 ? i : 0);
  });
  canvas.addEventListener("blur", () => {
    if (focused !== null && mindMap.highlighted === focusedIndex()) mindMap.highlighted = -1;
  });
  canvas.addEventListener("keydown", (e) => {
    const n = mindMap.nodes.length;
    if (n === 0) return;
    const at = Math.max(0, focusedIndex());
    let next = null;
    if (e.key === "ArrowRight" || e.key === "ArrowDown") next = (at + 1) % n;
    else if (e.key === "ArrowLeft" || e.key === "ArrowUp") next = (at - 1 + n) % n;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = n - 1;
    else if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      moveTo(at);
      openWikiPage(mindMap.nodes[at].slug);
      return;
    } else if (e.key === "Escape") {
      document.getElementById("mindReader").hidden = true;
      return;
    } else {
      return;
    }
    e.preventDefault();
    moveTo(next);
  });
}

// pages/history/coach.js
import { api as api9 } from "./api-D-b0LuL8.js";
var BASE_KEY = "merlisk_last_analysis_total_words";
var LEARNED_KEY = "merlisk_vocab_learned";
var coach = {
  shown: null,
  // the analysis last drawn
  history: [],
  // score history points
  historyRange: 7,
  fillerRange: 7,
  table: false,
  fillerPoints: [],
  vocab: null,
  vocabAll: false,
  latestWords: null,
  // the lifetime word total of the last history refresh
  running: false
};
var peers2 = {
  loadHomeFillers: async () => {
  }
  // Home's filler card
};
function connectCoach(connected) {
  Object.assign(peers2, connected);
}
function svgEl(tag, attrs = {}, text) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (text !== void 0) node.textContent = text;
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
  }
}
function readLearned() {
  try {
    return parseLearned(localStorage.getItem(LEARNED_KEY));
  } catch {
    return /* @__PURE__ */ new Set();
  }
}
function storeLearned(set) {
  try {
    localStorage.setItem(LEARNED_KEY, JSON.stringify([...set]));
  } catch {
  }
}
function newWords() {
  const base = readBase();
  if (coach.latestWords === null || base === null) return 0;
  return Math.max(0, coach.latestWords - base);
}
function shortDate(date) {
  return date.toLocaleDateString(void 0, { month: "short", day: "numeric" });
}
function localDate(key) {
  const [y, m, d] = String(key ?? "").split("-").map(Number);
  return new Date(y || 1970, (m || 1) - 1, d || 1);
}
function spreadX(n, x0, x1) {
  return Array.from({ length: n }, (_, i) => n === 1 ? (x0 + x1) / 2 : x0 + i / (n - 1) * (x1 - x0));
}
function chartWidth(area, fallback) {
  return area.clientWidth || fallback;
}
async function loadCoach() {
  let analysis;
  let history;
  try {
    [analysis, history] = await Promise.all([api9.getCachedLanguageAnalysis(), api9.getCoachHistory()]);
  } catch {
    return;
  }
  if (analysis) drawAnalysis(analysis);
  coach.history = Array.isArray(history) ? history : [];
  drawScoreHistory();
  reloadFillerCard();
  reloadVocabCard();
}
function drawAnalysis(a) {
  $("coachEmpty").hidden = true;
  $("coachContent").hidden = false;
  const score = Number(a.score) || 0;
  const ring = $("coachScoreRing");
  ring.style.setProperty("--score-colour", scoreColour(score));
  ring.style.setProperty("--score-pct", `${Math.max(0, Math.min(100, score))}%`);
  $("coachScoreNum").textContent = String(score);
  $("coachSummary").textContent = String(a.summary ?? "");
  const meta = $("coachMeta");
  meta.replaceChildren();
  const n = Number(a.transcript_count) || 0;
  const when = new Date((Number(a.generated_at_unix) || 0) * 1e3);
  const time = when.toLocaleTimeString(void 0, { hour: "2-digit", minute: "2-digit" });
  meta.append("Based on ", el("strong", "", String(n)), ` ${n === 1 ? "transcript" : "transcripts"} · ${when.toLocaleDateString()} ${time}`);
  const delta = analysisDelta(a, coach.shown);
  if (delta) meta.append(" ", el("span", `coach-pill ${delta.kind}`, delta.text));
  coach.shown = a;
  const breakdown = $("coachBreakdown");
  breakdown.replaceChildren();
  for (const key of ["vocabulary", "grammar", "fluency", "fillers", "variety"]) {
    const v = Number(a.breakdown?.[key]) || 0;
    const row = el("div", "breakdown-row");
    row.dataset.key = key;
    const bar = el("div", "breakdown-bar");
    const fill = el("div", "breakdown-fill");
    fill.style.width = `${Math.max(0, Math.min(100, v))}%`;
    fill.style.background = scoreColour(v);
    bar.append(fill);
    row.append(el("span", "breakdown-key", key[0].toUpperCase() + key.slice(1)), el("span", "breakdown-value", String(v)), bar);
    breakdown.append(row);
  }
  drawFocus(Array.isArray(a.actionable_advice) ? a.actionable_advice : []);
  drawTopFillers(Array.isArray(a.top_filler_words) ? a.top_filler_words : [], Number(a.corpus_word_count) || 0);
  drawWeakPhrases(Array.isArray(a.weak_phrases) ? a.weak_phrases : []);
  drawWordsToLearn(Array.isArray(a.vocabulary_suggestions) ? a.vocabulary_suggestions : []);
  $("coachEncourage").textContent = String(a.encouragement ?? "");
}
function drawFocus(advice) {
  const focus = $("coachFocusText");
  const list = $("coachSecondaryList");
  list.replaceChildren();
  if (advice.length === 0) {
    focus.textContent = "No specific issues flagged. Keep recording.";
    $("coachSecondary").hidden = true;
    return;
  }
  focus.innerHTML = adviceMarkup(advice[0]);
  advice.slice(1).forEach((text, i) => {
    const item = el("li", "coach-secondary-item");
    const body = el("span", "coach-secondary-text");
    body.innerHTML = adviceMarkup(text);
    item.append(el("span", "coach-step", String(i + 2)), body);
    list.append(item);
  });
  $("coachSecondary").hidden = advice.length < 2;
}
function drawTopFillers(words, m) {
  const list = $("coachFillers");
  list.replaceChildren();
  if (words.length === 0) {
    list.append(el("li", "coach-none", "None detected — well done."));
    return;
  }
  for (const w of words) {
    const item = el("li", "coach-filler");
    const top = el("div", "coach-row");
    const count = Number(w.count) || 0;
    const value = el("span", "coach-row-value", m > 0 ? formatFillerRate(count / m * 1e3) : `${count}×`);
    if (m > 0) value.title = `${count} in ${m.toLocaleString()} words`;
    top.append(el("span", "coach-row-word", String(w.word ?? "")), value);
    item.append(top);
    if (w.alternative) item.append(el("div", "coach-alt", String(w.alternative)));
    list.append(item);
  }
}
function drawWeakPhrases(phrases) {
  const list = $("coachWeak");
  list.replaceChildren();
  if (phrases.length === 0) {
    list.append(el("li", "coach-none", "None flagged."));
    return;
  }
  for (const p of phrases) {
    const item = el("li", "coach-weak");
    item.append(el("div", "coach-phrase", `"${p.phrase ?? ""}"`), el("div", "coach-better", `→ ${p.better ?? ""}`));
    list.append(item);
  }
}
function drawWordsToLearn(suggestions) {
  const section = $("coachVocabSection");
  const grid = $("coachVocabGrid");
  grid.replaceChildren();
  section.hidden = suggestions.length === 0;
  if (suggestions.length === 0) return;
  const learned = readLearned();
  for (const s of suggestions) {
    const card = el("div", "vocab-word");
    card.dataset.word = String(s.word ?? "");
    const head = el("div", "vocab-word-head");
    const button = el("button", "vocab-learn-btn");
    button.type = "button";
    head.append(el("strong", "vocab-word-text", String(s.word ?? "")), el("em", "vocab-pos", String(s.part_of_speech ?? "")), button);
    card.append(
      head,
      el("div", "vocab-def", String(s.definition ?? "")),
      el("div", "vocab-example", `"${s.example ?? ""}"`),
      el("div", "vocab-why", `💡 ${s.why ?? ""}`)
    );
    paintLearned(card, learned.has(card.dataset.word));
    button.addEventListener("click", () => {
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
  card.classList.toggle("learned", learned);
  const button = card.querySelector(".vocab-learn-btn");
  button.textContent = learned ? "✓ Learned" : "Mark learned";
  button.title = learned ? "Mark as not learned" : "Mark as learned";
}
function learnedHint(suggestions, set) {
  const k = suggestions.filter((s) => set.has(String(s.word ?? ""))).length;
  $("coachVocabHint").textContent = k > 0 ? `${k}/${suggestions.length} learned` : `${suggestions.length} words`;
}
function drawScoreHistory() {
  const card = $("coachHistoryCard");
  const points = coach.history;
  card.hidden = points.length === 0;
  if (points.length === 0) return;
  const area = $("coachHistoryChart");
  area.replaceChildren();
  const shown = inRange(points, coach.historyRange, Date.now() / 1e3, (p) => Number(p.generated_at_unix) || 0);
  if (shown.length === 0) {
    area.append(el("div", "coach-chart-empty", "No data in this timeframe yet."));
    $("coachHistoryHint").textContent = "";
    return;
  }
  $("coachHistoryHint").textContent = countText(shown.length, "day", "days");
  const w = chartWidth(area, 580);
  const h = 130;
  const [x0, x1, y0, y1] = [36, w - 12, 20, 100];
  const svg = svgEl("svg", { class: "coach-svg", width: w, height: h, viewBox: `0 0 ${w} ${h}` });
  for (const s of [25, 50, 75]) {
    const y = y0 + (100 - s) / 100 * (y1 - y0);
    svg.append(svgEl("line", { class: "grid", x1: x0, x2: x1, y1: y, y2: y }), svgEl("text", { class: "axis", x: x0 - 6, y: y + 3, "text-anchor": "end" }, String(s)));
  }
  const xs = spreadX(shown.length, x0, x1);
  const ys = shown.map((p) => y0 + (100 - (Number(p.score) || 0)) / 100 * (y1 - y0));
  if (shown.length > 1) svg.append(svgEl("polyline", { class: "line", points: xs.map((x, i) => `${x},${ys[i]}`).join(" "), "stroke-width": 1.5 }));
  shown.forEach((p, i) => {
    svg.append(svgEl("circle", { class: "dot hollow", cx: xs[i], cy: ys[i], r: 4 }), svgEl("text", { class: "value", x: xs[i], y: ys[i] - 8, "text-anchor": "middle" }, String(p.score)));
  });
  for (const i of labelIndices(shown.length)) {
    svg.append(svgEl("text", { class: "axis", x: xs[i], y: h - 6, "text-anchor": "middle" }, shortDate(localDate(shown[i].date_str))));
  }
  area.append(svg);
}
async function reloadFillerCard() {
  let timeline = [];
  try {
    timeline = await api9.fillerTimeline();
  } catch {
    timeline = [];
  }
  coach.fillerPoints = (Array.isArray(timeline) ? timeline : []).map((p) => ({
    date: String(p.end_date ?? ""),
    time: Number(p.end_unix) || 0,
    words: Number(p.words) || 0,
    counts: (p.counts ?? []).map((c) => [String(c.word), Number(c.count) || 0]),
    total: Number(p.total) || 0,
    rate: Number(p.rate) || 0
  })).sort((a, b) => a.time - b.time);
  drawFillerCard();
}
function wordRate(point, word) {
  if (point.words === 0) return 0;
  const found = point.counts.find(([w]) => w === word);
  return (found ? found[1] : 0) / point.words * 1e3;
}
function paintChange(node, change, title) {
  node.textContent = change ? change.text : "";
  node.className = change ? `coach-change change-${change.kind}` : "coach-change";
  node.title = change && title ? title : "";
}
function drawFillerCard() {
  const card = $("fillerHistoryCard");
  card.hidden = coach.fillerPoints.length === 0;
  if (card.hidden) return;
  const points = inRange(coach.fillerPoints, coach.fillerRange, Date.now() / 1e3, (p) => p.time);
  const chart = $("fhChart");
  const rows = $("fhWords");
  const table = $("fhTable");
  chart.replaceChildren();
  rows.replaceChildren();
  table.replaceChildren();
  table.hidden = !coach.table;
  if (points.length === 0) {
    $("fhRate").textContent = "—";
    paintChange($("fhDelta"), null);
    chart.append(el("div", "coach-chart-empty", "No analysis in this range yet."));
    $("fhNote").textContent = "";
    return;
  }
  const first = points[0];
  const last = points[points.length - 1];
  $("fhRate").textContent = formatFillerRate(last.rate);
  paintChange($("fhDelta"), changeRule(first.rate, last.rate), `Compared with ${shortDate(localDate(first.date))}`);
  const span = coach.fillerRange ? `the last ${coach.fillerRange} days` : "all time";
  const mean = Math.round(points.reduce((s, p) => s + p.words, 0) / points.length);
  $("fhNote").textContent = points.length === 1 ? `One measurement in ${span}. A new point is added automatically every ~2,000 words you dictate.` : `${points.length} measurements across ${span} · ~${mean.toLocaleString()} words each, counted exactly and never overlapping.`;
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
  const svg = svgEl("svg", { class: "coach-svg", width: w, height: h, viewBox: `0 0 ${w} ${h}` });
  const yOf = (v) => y1 - v / top * (y1 - y0);
  for (let v = 0; v <= top + step / 1e6; v += step) {
    const y = yOf(v);
    svg.append(
      svgEl("line", { class: "grid", x1: x0, x2: x1, y1: y, y2: y }),
      svgEl("text", { class: "axis", x: x0 - 6, y: y + 3, "text-anchor": "end" }, step < 1 ? v.toFixed(1) : String(Math.round(v)))
    );
  }
  const xs = spreadX(points.length, x0, x1);
  const ys = points.map((p) => yOf(p.rate));
  if (points.length > 1) {
    const line = xs.map((x, i) => `${x},${ys[i]}`).join(" ");
    svg.append(
      svgEl("polygon", { class: "area", points: `${xs[0]},${y1} ${line} ${xs[xs.length - 1]},${y1}` }),
      svgEl("polyline", { class: "line", points: line, "stroke-width": 2 })
    );
  }
  points.forEach((_, i) => svg.append(svgEl("circle", { class: "dot", cx: xs[i], cy: ys[i], r: i === points.length - 1 ? 4.5 : 3.5 })));
  const lastI = points.length - 1;
  svg.append(svgEl("text", { class: "value", x: xs[lastI], y: ys[lastI] - 9, "text-anchor": "middle" }, formatFillerRate(points[lastI].rate)));
  for (const i of labelIndices(points.length)) {
    svg.append(svgEl("text", { class: "axis", x: xs[i], y: h - 6, "text-anchor": "middle" }, shortDate(localDate(points[i].date))));
  }
  const guide = svgEl("line", { class: "guide", y1: y0, y2: y1, visibility: "hidden" });
  svg.append(guide);
  const tip = el("div", "coach-tip");
  tip.hidden = true;
  area.style.position = "relative";
  area.append(svg, tip);
  svg.addEventListener("mousemove", (e) => {
    const box = svg.getBoundingClientRect();
    const x = e.clientX - box.left;
    let best = 0;
    for (let i = 1; i < xs.length; i += 1) if (Math.abs(xs[i] - x) < Math.abs(xs[best] - x)) best = i;
    const p = points[best];
    guide.setAttribute("x1", xs[best]);
    guide.setAttribute("x2", xs[best]);
    guide.setAttribute("visibility", "visible");
    tip.replaceChildren(
      el("strong", "", shortDate(localDate(p.date))),
      el("div", "", `${formatFillerRate(p.rate)} per 1,000 words`),
      el("div", "", `${p.total} fillers in ${p.words.toLocaleString()} words`)
    );
    const topWords = [...p.counts].sort((a, b) => b[1] - a[1]).slice(0, 3);
    if (p.total > 0 && topWords.length) tip.append(el("div", "coach-tip-words", topWords.map(([word, c]) => `${word} ${c}`).join(" · ")));
    tip.hidden = false;
    tip.style.left = `${Math.min(w - 60, Math.max(60, xs[best]))}px`;
  });
  svg.addEventListener("mouseleave", () => {
    guide.setAttribute("visibility", "hidden");
    tip.hidden = true;
  });
}
function drawFillerWords(area, points) {
  const last = points[points.length - 1];
  const words = last.counts.map((c, i) => [...c, i]).sort((a, b) => b[1] - a[1] || a[2] - b[2]).slice(0, 6);
  if (words.length === 0) {
    area.append(el("div", "coach-none", "No filler words detected in this range — nice."));
    return;
  }
  area.append(el("div", "coach-sub", `Per word · rate per 1,000 words · change across ${coach.fillerRange ? `${coach.fillerRange} days` : "all time"}`));
  const series = words.map(([word]) => points.map((p) => wordRate(p, word)));
  const peak = Math.max(1e-3, ...series.flat());
  words.forEach(([word, count], k) => {
    const rates = series[k];
    const row = el("div", "fh-word");
    const spark = svgEl("svg", { class: "fh-spark", width: 108, height: 26, viewBox: "0 0 108 26" });
    const xs = spreadX(rates.length, 3, 105);
    const ys = rates.map((r) => 22 - r / peak * 17);
    if (rates.length > 1) spark.append(svgEl("polyline", { class: "line", points: xs.map((x, i) => `${x},${ys[i]}`).join(" "), "stroke-width": 1.5 }));
    spark.append(svgEl("circle", { class: "dot", cx: xs[xs.length - 1], cy: ys[ys.length - 1], r: 2.5 }));
    const change = el("span", "coach-change");
    paintChange(change, changeRule(rates[0], rates[rates.length - 1]));
    row.append(
      el("span", "fh-word-name", word),
      spark,
      el("span", "fh-word-rate", formatFillerRate(rates[rates.length - 1])),
      el("span", "fh-word-count", `${count}×`),
      change
    );
    area.append(row);
  });
}
function drawFillerTable(area, points) {
  const sums = /* @__PURE__ */ new Map();
  for (const p of points) for (const [word, c] of p.counts) sums.set(word, (sums.get(word) ?? 0) + c);
  const order = [...sums.keys()].map((w, i) => [w, sums.get(w), i]).sort((a, b) => b[1] - a[1] || a[2] - b[2]).map(([w]) => w);
  const table = el("table", "fh-grid");
  const head = el("tr");
  for (const title of ["Date", "Per 1,000", "Total", ...order]) head.append(el("th", "", title));
  table.append(head);
  for (const p of [...points].reverse()) {
    const row = el("tr");
    const counts = new Map(p.counts);
    row.append(el("td", "", shortDate(localDate(p.date))), el("td", "", formatFillerRate(p.rate)), el("td", "", String(p.total)));
    for (const word of order) row.append(el("td", "", String(counts.get(word) ?? 0)));
    table.append(row);
  }
  area.append(table);
}
async function reloadVocabCard() {
  let stats = null;
  try {
    stats = await api9.vocabulary();
  } catch {
    stats = null;
  }
  coach.vocab = stats && Array.isArray(stats.windows) && stats.windows.length > 0 ? stats : null;
  drawVocabCard();
}
function drawVocabCard() {
  const card = $("vocabCard");
  const v = coach.vocab;
  card.hidden = !v;
  if (!v) return;
  const windows = v.windows;
  const last = windows[windows.length - 1];
  $("vocabDistinct").textContent = String(last.distinct);
  paintChange($("vocabDelta"), vocabChange(windows, v.window_words));
  const fresh = Number(last.fresh) || 0;
  $("vocabNote").textContent = `${Number(v.distinct_words || 0).toLocaleString()} different words across ${thousandsText(Number(v.total_words) || 0)} spoken. Each point is one ${Number(v.window_words || 0).toLocaleString()}-word stretch, so the points compare like for like. ${fresh} ${fresh === 1 ? "word" : "words"} in the latest stretch you had never used before.`;
  drawVocabChart($("vocabChart"), windows);
  drawVocabCurve($("vocabCurve"), Array.isArray(v.curve) ? v.curve : []);
  const c50 = Number(v.coverage_50) || 0;
  $("vocabCurveNote").textContent = c50 ? `Half of everything you say comes from just ${c50} ${c50 === 1 ? "word" : "words"}; ${Number(v.coverage_90 || 0).toLocaleString()} cover 90%. The faster this drops, the more you lean on the same handful.` : "";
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
  const yOf = (v) => y1 - (v - bottom) / span * (y1 - y0);
  const svg = svgEl("svg", { class: "coach-svg", width: w, height: h, viewBox: `0 0 ${w} ${h}` });
  for (let i = 0; i <= Math.round(span / step); i += 1) {
    const v = bottom + i * step;
    svg.append(
      svgEl("line", { class: "grid", x1: x0, x2: x1, y1: yOf(v), y2: yOf(v) }),
      svgEl("text", { class: "axis", x: x0 - 6, y: yOf(v) + 3, "text-anchor": "end" }, String(Math.round(v * 100) / 100))
    );
  }
  const xs = spreadX(values.length, x0, x1);
  if (values.length > 1) svg.append(svgEl("polyline", { class: "line", points: xs.map((x, i) => `${x},${yOf(values[i])}`).join(" "), "stroke-width": 2 }));
  const tip = el("div", "coach-tip");
  tip.hidden = true;
  values.forEach((v, i) => {
    const dot = svgEl("circle", { class: "dot", cx: xs[i], cy: yOf(v), r: i === values.length - 1 ? 4.5 : 3.5 });
    dot.addEventListener("mouseenter", () => {
      tip.replaceChildren(
        el("strong", "", `${v} different words`),
        el("div", "", `${windows[i].fresh} never used before`),
        el("div", "coach-tip-date", String(windows[i].end_date ?? ""))
      );
      tip.style.left = `${Math.min(xs[i], w - 140)}px`;
      tip.style.top = `${yOf(v) - 66}px`;
      tip.hidden = false;
    });
    dot.addEventListener("mouseleave", () => {
      tip.hidden = true;
    });
    svg.append(dot);
  });
  const lastI = values.length - 1;
  svg.append(
    svgEl("text", { class: "value", x: xs[lastI], y: yOf(values[lastI]) - 9, "text-anchor": "middle" }, String(values[lastI])),
    svgEl("text", { class: "axis", x: x0, y: h - 6 }, String(windows[0].end_date ?? "")),
    svgEl("text", { class: "axis", x: x1, y: h - 6, "text-anchor": "end" }, String(windows[lastI].end_date ?? ""))
  );
  area.style.position = "relative";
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
  const l = Math.max(Math.log10(most), 1e-3);
  const yOf = (v) => y0 + (1 - Math.log10(Math.max(1, v)) / l) * (y1 - y0);
  const svg = svgEl("svg", { class: "coach-svg", width: w, height: h, viewBox: `0 0 ${w} ${h}` });
  for (let e = 0; e <= Math.ceil(l); e += 1) {
    const v = 10 ** e;
    if (v > 1.4 * most) break;
    svg.append(
      svgEl("line", { class: "grid", x1: x0, x2: x1, y1: yOf(v), y2: yOf(v) }),
      svgEl("text", { class: "axis", x: x0 - 4, y: yOf(v) + 3, "text-anchor": "end" }, String(v))
    );
  }
  const slot = (x1 - x0) / counts.length;
  const barW = Math.max(1, slot - 1);
  counts.forEach((c, i) => {
    const y = Math.min(yOf(c), y1 - 1);
    svg.append(svgEl("rect", { class: "bar", x: x0 + slot * (i + 0.5) - barW / 2, y, width: barW, height: y1 - y }));
  });
  svg.append(svgEl("text", { class: "axis", x: x0, y: h - 6 }, "most used"), svgEl("text", { class: "axis", x: x1, y: h - 6, "text-anchor": "end" }, `rank ${counts.length}`));
  area.append(svg);
}
function drawVocabLists() {
  const area = $("vocabLists");
  area.replaceChildren();
  const v = coach.vocab;
  const list = (coach.vocabAll ? v.top_overall : v.top_content) ?? [];
  area.append(el("div", "coach-sub", coach.vocabAll ? "Every word, most used first" : "Words you lean on"));
  const ul = el("ul", "coach-list");
  if (list.length === 0) ul.append(el("li", "coach-none", "Not enough speech yet."));
  for (const item of list.slice(0, 8)) {
    const li = el("li", "coach-row");
    li.append(el("span", "coach-row-word", String(item.word ?? "")), el("span", "coach-row-value", String(item.count ?? "")));
    ul.append(li);
  }
  area.append(ul);
  const rare = Array.isArray(v.rare_content) ? v.rare_content : [];
  if (rare.length > 0) {
    area.append(el("div", "coach-sub", "Used once, then never again"));
    const chips = el("div", "vocab-chips");
    for (const word of rare.slice(0, 12)) chips.append(el("span", "vocab-chip", String(word)));
    area.append(chips, el(
      "p",
      "coach-note",
      `${Number(v.used_once || 0).toLocaleString()} of your words appear exactly once. Bringing a few back is the cheapest way to widen the line above.`
    ));
  }
  const toggle = $("vocabWordsToggle");
  toggle.classList.toggle("active", coach.vocabAll);
  toggle.setAttribute("aria-pressed", String(coach.vocabAll));
  toggle.textContent = coach.vocabAll ? "Content" : "Words";
}
function hideCoachBadge() {
  const badge = $("coachNavBadge");
  if (badge) badge.hidden = true;
}
function coachBaseUpdate(words) {
  coach.latestWords = Number(words) || 0;
  if (readBase() === null) storeBase(coach.latestWords);
}
function coachBadgeUpdate() {
  const badge = $("coachNavBadge");
  if (badge) badge.hidden = newWords() < COACH_BADGE_WORDS;
}
async function coachAutoAnalysis() {
  if (!autoRunDue({ running: coach.running, newWords: newWords(), shown: coach.shown, today: dayKey(/* @__PURE__ */ new Date()) })) return;
  coach.running = true;
  const shownAtStart = viewShown("coach");
  const status = $("coachStatus");
  if (shownAtStart) {
    status.textContent = "Auto-analyzing…";
    status.classList.remove("error");
  }
  try {
    const analysis = await api9.analyzeLanguage();
    if (coach.latestWords !== null) storeBase(coach.latestWords);
    coachBadgeUpdate();
    peers2.loadHomeFillers().catch(() => {
    });
    if (shownAtStart) {
      drawAnalysis(analysis);
      status.textContent = "";
      try {
        const history = await api9.getCoachHistory();
        coach.history = Array.isArray(history) ? history : [];
      } catch {
      }
      drawScoreHistory();
      reloadFillerCard();
      reloadVocabCard();
    }
  } catch (e) {
    if (shownAtStart) {
      status.textContent = truncate(String(e ?? ""), 240);
      status.classList.add("error");
    }
  } finally {
    coach.running = false;
  }
}
function markRange(group, days) {
  for (const b of group.querySelectorAll(".coach-range-btn")) {
    b.classList.toggle("active", Number(b.dataset.range) === days);
    b.setAttribute("aria-pressed", String(Number(b.dataset.range) === days));
  }
}
function wireCoachControls() {
  const group = document.querySelector('.coach-range[data-card="history"]');
  group?.addEventListener("click", (e) => {
    const button = e.target.closest(".coach-range-btn");
    if (!button) return;
    coach.historyRange = Number(button.dataset.range);
    markRange(group, coach.historyRange);
    drawScoreHistory();
  });
}
function wireFillerChart() {
  const group = document.querySelector('.coach-range[data-card="filler"]');
  group?.addEventListener("click", (e) => {
    const button = e.target.closest(".coach-range-btn");
    if (!button) return;
    coach.fillerRange = Number(button.dataset.range);
    markRange(group, coach.fillerRange);
    drawFillerCard();
  });
  const toggle = $("fhTableToggle");
  toggle?.addEventListener("click", () => {
    coach.table = !coach.table;
    toggle.classList.toggle("active", coach.table);
    toggle.setAttribute("aria-pressed", String(coach.table));
    drawFillerCard();
  });
  window.addEventListener("resize", () => {
    if (viewShown("coach") && !$("fillerHistoryCard").hidden) drawFillerCard();
  });
}
function wireVocabToggle() {
  $("vocabWordsToggle")?.addEventListener("click", () => {
    coach.vocabAll = !coach.vocabAll;
    if (coach.vocab) drawVocabLists();
  });
}

// pages/history/logs.js
import { api as api10 } from "./api-D-b0LuL8.js";
var LOG_LINES = 500;
var LOG_TICK_MS = 3e3;
async function loadLog() {
  const block = document.getElementById("logsContent");
  if (!block) return;
  try {
    const text = await api10.readLog(LOG_LINES);
    block.textContent = text === "" ? "(empty)" : String(text ?? "");
    block.scrollTop = block.scrollHeight;
  } catch (e) {
    block.textContent = `Failed to read log: ${e}`;
  }
}
function wireLogsView() {
  document.getElementById("logsAutoRefresh").checked = true;
  document.getElementById("logsRefresh").addEventListener("click", () => {
    loadLog().catch((e) => console.error("log refresh", e));
  });
  document.getElementById("logsCopy").addEventListener("click", () => {
    const text = document.getElementById("logsContent").textContent;
    if (text) copyText(text);
  });
}
var logTimer = null;
function startLogRefresh() {
  if (logTimer !== null) return;
  logTimer = setInterval(() => {
    if (!viewShown("logs")) {
      clearInterval(logTimer);
      logTimer = null;
      return;
    }
    if (document.getElementById("logsAutoRefresh")?.checked) loadLog().catch(() => {
    });
  }, LOG_TICK_MS);
}

// pages/history/settings.js
import { checkUpdate, messageDialog, relaunch } from "./core-MhAYKPMh.js";
import { api as api11 } from "./api-D-b0LuL8.js";

// pages/history/remote_bindings.js
function quoted(path) {
  return /^[A-Za-z0-9_./-]+$/.test(path) ? path : `'${path.replace(/'/g, `'\\''`)}'`;
}
function remoteBindings(remote) {
  if (!remote || !remote.desktop) return null;
  const run = (action) => `${quoted(remote.program)} --dictate ${action}`;
  switch (remote.desktop) {
    case "gnome":
      return {
        intro: "Add a custom shortcut in Settings → Keyboard → Custom Shortcuts that runs (toggle; GNOME has no release for hold-to-talk):",
        lines: [run("toggle")]
      };
    case "sway":
      return {
        intro: "Add these to sway's config (hold Page Up to talk, Page Down to toggle):",
        lines: [
          `bindsym Prior exec ${run("press")}`,
          `bindsym --release Prior exec ${run("release")}`,
          `bindsym Next exec ${run("toggle")}`
        ]
      };
    case "hyprland":
      return {
        intro: "Add these to Hyprland's config (hold Page Up to talk, Page Down to toggle):",
        lines: [
          `bind = , Prior, exec, ${run("press")}`,
          `bindr = , Prior, exec, ${run("release")}`,
          `bind = , Next, exec, ${run("toggle")}`
        ]
      };
    case "river":
      return {
        intro: "Add these to river's init (hold Page Up to talk, Page Down to toggle):",
        lines: [
          `riverctl map normal None Prior spawn "${run("press")}"`,
          `riverctl map -release normal None Prior spawn "${run("release")}"`,
          `riverctl map normal None Next spawn "${run("toggle")}"`
        ]
      };
    default:
      return {
        intro: "Bind keys in the desktop's keyboard settings to these commands (press and release for hold-to-talk):",
        lines: [run("press"), run("release"), run("toggle")]
      };
  }
}

// pages/history/settings.js
var PRODUCT_SITE = "https://quorbel.app";
var CHECK_FAILED = `Couldn't check for updates right now — try again, or download the latest version from ${PRODUCT_SITE}`;
var INSTALL_FAILED = `Update couldn't be installed — try again, or download the latest version from ${PRODUCT_SITE}`;
var settingsView = {
  capture: null,
  // null, 'ptt' or 'toggle'
  feedbackKind: "idea",
  hotkeyEdits: 0,
  // hotkey changes made here; a load read before one must not undo it
  themeEdits: 0
  // themes picked here, likewise
};
var frame2 = {
  showHotkeys: () => {
  }
};
function connectSettings(connected) {
  Object.assign(frame2, connected);
}
var checkbox = (id) => document.getElementById(id);
async function loadSettings() {
  const edits = settingsView.hotkeyEdits;
  const themeEdits = settingsView.themeEdits;
  const settings = await api11.getSettings();
  document.getElementById("vocabulary").value = settings.vocabulary ?? "";
  checkbox("beepStart").checked = !!settings.beep_on_start;
  checkbox("beepStop").checked = !!settings.beep_on_stop;
  checkbox("typeFocused").checked = !!settings.type_into_focused_app;
  checkbox("saveHist").checked = !!settings.save_to_history;
  checkbox("aiCleanup").checked = settings.ai_cleanup ?? true;
  try {
    checkbox("autoLaunch").checked = !!await api11.getAutoLaunch();
  } catch (e) {
    console.warn("autolaunch read failed", e);
  }
  if (edits === settingsView.hotkeyEdits) {
    hotkeys.ptt = settings.hotkey_push_to_talk || "PageUp";
    hotkeys.toggle = settings.hotkey_toggle || "PageDown";
  }
  const language = document.getElementById("meetingLanguage");
  const wanted = settings.meeting_language || "auto";
  if (language && [...language.options].some((o) => o.value === wanted)) language.value = wanted;
  const autoRecord = document.getElementById("meetingAutoRecord");
  if (autoRecord) autoRecord.checked = settings.auto_record_meetings ?? true;
  if (themeEdits === settingsView.themeEdits) {
    const theme = settings.theme || "system";
    applyTheme(theme);
    storeTheme(theme);
  }
  showHotkeyLabels();
  frame2.showHotkeys();
  await showHotkeyNotice();
  await showRemoteHotkeys();
  await refreshAccount();
}
async function showHotkeyNotice() {
  const notice = document.getElementById("hotkeyNotice");
  try {
    const text = await api11.hotkeyNotice();
    notice.textContent = text ?? "";
    notice.hidden = !text;
  } catch (e) {
    console.warn("hotkey notice read failed", e);
  }
}
async function showRemoteHotkeys() {
  const box = document.getElementById("remoteHotkeys");
  try {
    const remote = await api11.remoteHotkeys();
    const bindings = remoteBindings(remote);
    box.hidden = !bindings;
    if (!bindings) return;
    document.getElementById("remoteHotkeysIntro").textContent = bindings.intro;
    document.getElementById("remoteHotkeysTyping").textContent = `Typing: ${remote.typing}.`;
    const list = document.getElementById("remoteHotkeysLines");
    list.replaceChildren(...bindings.lines.map((line) => {
      const item = document.createElement("li");
      const code = document.createElement("code");
      code.textContent = line;
      const copy = document.createElement("button");
      copy.type = "button";
      copy.className = "btn";
      copy.textContent = "Copy";
      copy.addEventListener("click", () => api11.copyToClipboard(line).catch((e) => console.warn("copy failed", e)));
      item.append(code, copy);
      return item;
    }));
  } catch (e) {
    box.hidden = true;
    console.warn("remote hotkeys read failed", e);
  }
}
function showHotkeyLabels() {
  document.getElementById("pttKbd").textContent = hotkeyLabel(hotkeys.ptt);
  document.getElementById("toggleKbd").textContent = hotkeyLabel(hotkeys.toggle);
}
async function refreshAccount() {
  const signedOut = document.getElementById("accountSignedOut");
  const signedIn = document.getElementById("accountSignedIn");
  let email = null;
  try {
    email = await api11.authStatus();
  } catch (e) {
    console.error("auth status failed", e);
    email = null;
  }
  signedOut.hidden = !!email;
  signedIn.hidden = !email;
  if (email) {
    document.getElementById("accountEmailLabel").textContent = email;
    document.getElementById("acctAvatar").textContent = email.charAt(0).toUpperCase();
  }
}
async function signInOrUp(mode) {
  const email = document.getElementById("accountEmail").value.trim();
  const passwordField = document.getElementById("accountPassword");
  const password = passwordField.value;
  if (!email || !password) {
    setStatus("accountStatus", "Enter email and password", true);
    return;
  }
  if (mode === "signup" && password.length < 8) {
    setStatus("accountStatus", "Pick a password with at least 8 characters", true);
    return;
  }
  const buttons = [document.getElementById("signInBtn"), document.getElementById("createAccountBtn")];
  for (const b of buttons) b.disabled = true;
  setStatus("accountStatus", mode === "signup" ? "Creating account…" : "Signing in…");
  try {
    await (mode === "signup" ? api11.signup(email, password) : api11.login(email, password));
    passwordField.value = "";
    setStatus("accountStatus", "");
    await refreshAccount();
  } catch (e) {
    setStatus("accountStatus", String(e), true);
  } finally {
    for (const b of buttons) b.disabled = false;
  }
}
async function signInWithGoogle() {
  const button = document.getElementById("googleSignInBtn");
  button.disabled = true;
  setStatus("accountStatus", "Finish signing in with Google in your browser…");
  try {
    await api11.loginWithGoogle();
    setStatus("accountStatus", "");
    await refreshAccount();
  } catch (e) {
    setStatus("accountStatus", String(e), true);
  } finally {
    button.disabled = false;
  }
}
async function signOut() {
  try {
    await api11.logout();
    setStatus("accountStatusIn", "");
    await refreshAccount();
  } catch (e) {
    setStatus("accountStatusIn", String(e), true);
  }
}
function wireAccountAndFeedback() {
  document.getElementById("accountSignedOut").addEventListener("submit", (e) => {
    e.preventDefault();
    signInOrUp("login");
  });
  document.getElementById("createAccountBtn").addEventListener("click", () => signInOrUp("signup"));
  document.getElementById("googleSignInBtn").addEventListener("click", signInWithGoogle);
  document.getElementById("signOutBtn").addEventListener("click", signOut);
  listenTo("auth-changed", () => {
    refreshAccount().catch(logFailure("account refresh"));
  });
  const kinds = document.getElementById("feedbackKind");
  kinds.addEventListener("click", (e) => {
    const option = e.target.closest(".feedback-option");
    if (!option || !kinds.contains(option)) return;
    settingsView.feedbackKind = option.dataset.kind || "other";
    for (const o of kinds.querySelectorAll(".feedback-option")) {
      o.classList.toggle("active", o === option);
      o.setAttribute("aria-pressed", String(o === option));
    }
  });
  document.getElementById("sendFeedbackBtn").addEventListener("click", sendFeedback);
}
async function sendFeedback() {
  const area = document.getElementById("feedbackText");
  const text = area.value.trim();
  if (text.length < 5) {
    setStatus("feedbackStatus", "Write a sentence or two first.", true);
    return;
  }
  const button = document.getElementById("sendFeedbackBtn");
  button.disabled = true;
  setStatus("feedbackStatus", "Sending…");
  try {
    await api11.sendFeedback(settingsView.feedbackKind, text);
    area.value = "";
    setStatus("feedbackStatus", "Thank you — got it.");
  } catch (e) {
    setStatus("feedbackStatus", String(e), true);
  } finally {
    button.disabled = false;
  }
}
var CAPTURE_ROWS = {
  ptt: { kbd: "pttKbd", button: "pttRebind", name: "Push-to-talk" },
  toggle: { kbd: "toggleKbd", button: "toggleRebind", name: "Toggle" }
};
function hotkeyRowsAtRest() {
  for (const [row, ids] of Object.entries(CAPTURE_ROWS)) {
    const button = document.getElementById(ids.button);
    button.classList.remove("active");
    button.textContent = "Change";
    const kbd = document.getElementById(ids.kbd);
    kbd.classList.remove("capturing");
    kbd.textContent = hotkeyLabel(hotkeys[row]);
  }
}
function startHotkeyCapture(row) {
  settingsView.capture = row;
  hotkeyRowsAtRest();
  const ids = CAPTURE_ROWS[row];
  const button = document.getElementById(ids.button);
  button.classList.add("active");
  button.textContent = "Press a key…";
  const kbd = document.getElementById(ids.kbd);
  kbd.classList.add("capturing");
  kbd.textContent = "…";
}
function finishHotkeyCapture(combo) {
  const target = settingsView.capture;
  settingsView.capture = null;
  hotkeyRowsAtRest();
  if (!target || !combo) return;
  settingsView.hotkeyEdits += 1;
  hotkeys[target] = combo;
  const label = hotkeyLabel(combo);
  document.getElementById(CAPTURE_ROWS[target].kbd).textContent = label;
  frame2.showHotkeys();
  const { ptt, toggle } = hotkeys;
  modifySettings((s) => {
    s.hotkey_push_to_talk = ptt;
    s.hotkey_toggle = toggle;
  }).then(
    () => setStatus("saveStatus", `${CAPTURE_ROWS[target].name} → ${label} (active)`),
    (e) => console.error("hotkey auto-save failed", e)
  );
}
function resetHotkeys() {
  settingsView.hotkeyEdits += 1;
  hotkeys.ptt = "PageUp";
  hotkeys.toggle = "PageDown";
  showHotkeyLabels();
  frame2.showHotkeys();
  modifySettings((s) => {
    s.hotkey_push_to_talk = "PageUp";
    s.hotkey_toggle = "PageDown";
  }).then(
    () => setStatus("saveStatus", `Hotkeys reset to ${hotkeyLabel("PageUp")} / ${hotkeyLabel("PageDown")}`),
    (e) => console.error("hotkey auto-save failed", e)
  );
}
function wireHotkeyCapture() {
  window.addEventListener("keydown", (e) => {
    if (!settingsView.capture) return;
    e.preventDefault();
    e.stopPropagation();
    const meaning = captureKey(e);
    if (meaning.cancel) finishHotkeyCapture(null);
    else if (meaning.combo) finishHotkeyCapture(meaning.combo);
  }, true);
}
function wireSettingsClicks() {
  document.addEventListener("click", (e) => {
    const id = e.target.closest?.("button")?.id;
    if (id === "pttRebind") startHotkeyCapture("ptt");
    else if (id === "toggleRebind") startHotkeyCapture("toggle");
    else if (id === "resetHotkeys") resetHotkeys();
    else if (id === "checkUpdatesBtn") checkForUpdates();
  });
}
function wireAppearancePicker() {
  const picker = document.getElementById("themePicker");
  picker.addEventListener("click", (e) => {
    const option = e.target.closest(".theme-option");
    if (!option || !picker.contains(option)) return;
    const theme = option.dataset.theme;
    settingsView.themeEdits += 1;
    applyTheme(theme);
    storeTheme(theme);
    modifySettings((s) => {
      s.theme = theme;
    }).catch((err) => console.error("save theme failed", err));
  });
}
function wireAutostart() {
  const text = document.getElementById("autoLaunchText");
  if (text) text.textContent = autostartText();
  document.addEventListener("change", (e) => {
    if (e.target.id !== "autoLaunch") return;
    const box = e.target;
    api11.setAutoLaunch(box.checked).catch((err) => {
      console.error("autolaunch toggle failed", err);
      box.checked = !box.checked;
    });
  });
}
function controlsInto(s) {
  s.vocabulary = document.getElementById("vocabulary").value;
  s.beep_on_start = checkbox("beepStart").checked;
  s.beep_on_stop = checkbox("beepStop").checked;
  s.type_into_focused_app = checkbox("typeFocused").checked;
  s.save_to_history = checkbox("saveHist").checked;
  s.ai_cleanup = checkbox("aiCleanup").checked;
  s.hotkey_push_to_talk = hotkeys.ptt;
  s.hotkey_toggle = hotkeys.toggle;
}
function wireSaveButtons() {
  document.getElementById("saveSettings").addEventListener("click", async () => {
    try {
      await modifySettings(controlsInto);
      setStatus("saveStatus", "Saved. Hotkey changes apply immediately.");
    } catch (e) {
      setStatus("saveStatus", `Error: ${e}`, true);
    }
  });
  document.getElementById("saveAndRestart").addEventListener("click", async () => {
    try {
      await modifySettings(controlsInto);
      setStatus("saveStatus", "Saved. Restarting…");
      await api11.restartApp();
    } catch (e) {
      setStatus("saveStatus", `Error: ${e}`, true);
    }
  });
}
async function checkForUpdates() {
  const button = document.getElementById("checkUpdatesBtn");
  button.disabled = true;
  setStatus("checkUpdatesStatus", "Checking…");
  try {
    let current;
    try {
      current = normalizeVersion(await api11.appVersion());
    } catch {
      setStatus("checkUpdatesStatus", INSTALL_FAILED, true);
      return;
    }
    let latest = "";
    try {
      latest = normalizeVersion(await api11.fetchLatestVersion());
    } catch {
      latest = "";
    }
    if (!latest) {
      setStatus("checkUpdatesStatus", CHECK_FAILED, true);
      return;
    }
    if (!isNewerVersion(latest, current)) {
      setStatus("checkUpdatesStatus", `You're on the latest version (v${current})`);
      return;
    }
    try {
      const answer = await messageDialog(`Update v${latest} is available. Install now? Merlisk will restart.`, {
        title: "Update available",
        kind: "info",
        okLabel: "Update now",
        cancelLabel: "Later"
      });
      if (answer !== "Update now") {
        setStatus("checkUpdatesStatus", `v${latest} available — click again to install`);
        return;
      }
      setStatus("checkUpdatesStatus", `Downloading v${latest}…`);
      const update = await checkUpdate();
      if (!update) {
        setStatus("checkUpdatesStatus", `You're on the latest version (v${latest})`);
        return;
      }
      await update.downloadAndInstall(() => {
      });
      setStatus("checkUpdatesStatus", "Installed. Restarting…");
      await relaunch();
    } catch {
      setStatus("checkUpdatesStatus", INSTALL_FAILED, true);
    }
  } finally {
    button.disabled = false;
  }
}

// pages/history/start.js
function startPage() {
  applyTheme(storedTheme());
  wireNavigation();
  routeNavTo();
  wireHomeSearch();
  showAppVersion();
  wireUploadView();
  wireMeetingView();
  wireAppearancePicker();
  startMeetingView();
  setGreeting();
  refreshHome().catch((e) => console.error("home refresh", e));
  Promise.resolve().then(loadCoach).catch(() => {
  });
  loadHomeFillers().catch(() => {
  });
  routeHistoryChanged({ refreshHome });
  wireAccountAndFeedback();
  loadSettings().catch((e) => console.error("settings load", e));
  wireSaveButtons();
  wireDaySummaries();
  wireAutostart();
  wireLogsView();
  wireSettingsClicks();
  wireHotkeyCapture();
  wireCoachControls();
  wireMindMapReader();
  routeCoachAndWiki({ coachBadgeUpdate, loadHomeFillers, loadCoach, loadMindMap });
  wireMindMapCanvas();
  wireMindMapKeyboard();
  wireFillerChart();
  wireVocabToggle();
  announceReady();
}

// pages/history/history.js
registerView("settings", { load: loadSettings, what: "settings load" });
registerView("insights", { load: loadInsights, what: "insights load" });
registerView("mind", { load: loadMindMap, what: "mind map load" });
registerView("coach", { enter: hideCoachBadge, load: loadCoach, what: "coach load" });
registerView("logs", { enter: startLogRefresh, load: loadLog, what: "log load" });
connectHome({ seenSetStart, coachBaseUpdate, coachBadgeUpdate, coachAutoAnalysis, unlockCheck });
connectCoach({ loadHomeFillers });
connectMeeting({ showView });
connectSettings({
  showHotkeys: () => {
    showSidebarHotkeys();
    showEmptyStateHotkeys();
  }
});
if (typeof document !== "undefined" && document.getElementById("app")) startPage();
export {
  $,
  ACHIEVEMENTS,
  COACH_BADGE_WORDS,
  COACH_BIG_BATCH,
  COACH_OTHER_DAY_WORDS,
  EXACT_REPULSION_LIMIT,
  LAYOUT_COOLING,
  LAYOUT_REST,
  SVG_NS,
  VIEW_KEYS,
  ZOOM_MAX,
  ZOOM_MIN,
  achievementGrid,
  achievementStats,
  adviceMarkup,
  analysisDelta,
  announceReady,
  applyTheme,
  autoRunDue,
  autostartText,
  captureKey,
  changeRule,
  coachAutoAnalysis,
  coachBadgeUpdate,
  coachBaseUpdate,
  connectCoach,
  connectHome,
  connectMeeting,
  connectSettings,
  copyText,
  countText,
  dayKey,
  dayLabel,
  daySummaryParts,
  dayWords,
  drawAnalysis,
  drawGraph,
  el,
  entryTime,
  escapeHtml,
  fileNameOf,
  fillerRate,
  fillerTrend,
  finishHotkeyCapture,
  fitTransform,
  fitView,
  formatEntryDuration,
  formatFillerRate,
  formatTalkTime,
  formatTotalWords,
  graphAdjacency,
  greetingFor,
  heatLevel,
  heatmapWeeks,
  hideCoachBadge,
  hitTest,
  homeStats,
  hotkeyLabel,
  hotkeys,
  inRange,
  insightTotals,
  isFailedEntry,
  isNewerVersion,
  isUnlocked,
  labelIndices,
  lastFourteenDays,
  layoutStep,
  listenTo,
  loadCoach,
  loadHomeFillers,
  loadInsights,
  loadLog,
  loadMindMap,
  loadSettings,
  logFailure,
  longestStreak,
  meetingClock,
  meetingDetailMeta,
  meetingDuration,
  meetingNotesText,
  meetingRowMeta,
  meetingSpeakerClass,
  meetingSpeakerLabel,
  meetingStartText,
  meetingStatusEffect,
  meetingTitle,
  meetingTranscriptText,
  mindMap,
  modifySettings,
  nextDayKey,
  niceStep,
  nodeRadius,
  normalizeVersion,
  openWikiPage,
  parseLearned,
  placeGraphNodes,
  readHistory,
  rebuildKey,
  refreshAccount,
  refreshHome,
  registerView,
  renderDaySummary,
  renderWikiMarkdown,
  routeCoachAndWiki,
  routeHistoryChanged,
  routeNavTo,
  runsOnWindows,
  scoreColour,
  seenSetStart,
  setGraph,
  setGreeting,
  setStatus,
  showAppVersion,
  showEmptyStateHotkeys,
  showMoreLabel,
  showSidebarHotkeys,
  showToast,
  showView,
  showsLabel,
  startHotkeyCapture,
  startLogRefresh,
  startMeetingView,
  storeTheme,
  storedTheme,
  thousandsText,
  toWorld,
  toastIcon,
  truncate,
  unlockCheck,
  viewShown,
  vocabChange,
  wireAccountAndFeedback,
  wireAppearancePicker,
  wireAutostart,
  wireCoachControls,
  wireDaySummaries,
  wireFillerChart,
  wireHomeSearch,
  wireHotkeyCapture,
  wireLogsView,
  wireMeetingView,
  wireMindMapCanvas,
  wireMindMapKeyboard,
  wireMindMapReader,
  wireNavigation,
  wireSaveButtons,
  wireSettingsClicks,
  wireUploadView,
  wireVocabToggle,
  wordCountText,
  wordsPerMinute,
  zoomAround
};
