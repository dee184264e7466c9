// The recording indicator's script, built from pages/indicator/ by pages/build.mjs: edit the sources and run `node pages/build.mjs`.

// pages/indicator/indicator.js
import { listen, pageReady, getCurrentWindow, PhysicalPosition } from "./core-MhAYKPMh.js";
import { api } from "./api-D-b0LuL8.js";
var SEGMENTS = 8;
function litSegments(level) {
  return Math.floor(level * SEGMENTS * 1.4 + 0.5);
}
function segmentHeight(level, i) {
  return i < litSegments(level) ? 4 + Math.min(14, level * 30 + i) : 4;
}
function twoDigits(n) {
  return String(n).padStart(2, "0");
}
function formatElapsed(elapsedMs) {
  const s = Math.floor(elapsedMs / 1e3);
  return `${twoDigits(Math.floor(s / 60))}:${twoDigits(s % 60)}`;
}
function dragTarget(origin, from, to, devicePixelRatio) {
  const ratio = devicePixelRatio || 1;
  const dx = (to.x - from.x) * ratio;
  const dy = (to.y - from.y) * ratio;
  return { x: Math.round(origin.x + dx), y: Math.round(origin.y + dy) };
}
function showTick(segments, elapsed, payload) {
  const level = Number(payload?.level) || 0;
  const lit = litSegments(level);
  segments.forEach((seg, i) => {
    if (i < lit) {
      seg.classList.add("active");
    } else {
      seg.classList.remove("active");
    }
    seg.style.height = `${segmentHeight(level, i)}px`;
  });
  elapsed.textContent = formatElapsed(Number(payload?.elapsed_ms) || 0);
}
function start() {
  const bar = document.getElementById("bar");
  const dot = document.getElementById("dot");
  const elapsed = document.getElementById("elapsed");
  const segments = [...document.querySelectorAll("#meter .bar-segment")];
  const win = getCurrentWindow();
  let drag = null;
  dot.addEventListener("pointerdown", (e) => e.stopPropagation());
  dot.addEventListener("mousedown", (e) => e.stopPropagation());
  dot.addEventListener("click", (e) => {
    e.stopPropagation();
    api.cancelRecording().catch(() => {
    });
  });
  dot.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    api.cancelRecording().catch(() => {
    });
  });
  bar.addEventListener("pointerdown", async (e) => {
    if (e.button !== 0 || dot.contains(e.target)) return;
    let position;
    try {
      position = await win.outerPosition();
    } catch {
      return;
    }
    drag = { screenX: e.screenX, screenY: e.screenY, winX: position.x, winY: position.y, pointerId: e.pointerId };
    try {
      bar.setPointerCapture(e.pointerId);
    } catch {
    }
    bar.classList.add("dragging");
    e.preventDefault();
  });
  bar.addEventListener("pointermove", (e) => {
    if (!drag || e.pointerId !== drag.pointerId) return;
    const p = dragTarget(
      { x: drag.winX, y: drag.winY },
      { x: drag.screenX, y: drag.screenY },
      { x: e.screenX, y: e.screenY },
      window.devicePixelRatio
    );
    win.setPosition(new PhysicalPosition(p.x, p.y)).catch(() => {
    });
  });
  const endDrag = (e) => {
    if (bar.hasPointerCapture?.(e.pointerId)) {
      try {
        bar.releasePointerCapture(e.pointerId);
      } catch {
      }
    }
    drag = null;
    bar.classList.remove("dragging");
  };
  const root = document.documentElement;
  root.classList.toggle("shown", !document.hidden);
  document.addEventListener("visibilitychange", () => {
    root.classList.toggle("shown", !document.hidden);
    if (!document.hidden) return;
    showTick(segments, elapsed, { level: 0, elapsed_ms: 0 });
    dot.classList.remove("transcribing");
  });
  bar.addEventListener("pointerup", endDrag);
  bar.addEventListener("pointercancel", endDrag);
  (async () => {
    try {
      await listen("recording-tick", (event) => showTick(segments, elapsed, event.payload));
      await listen("mode-change", (event) => {
        const transcribing = event.payload?.state === "transcribing";
        dot.classList.toggle("transcribing", transcribing);
        document.getElementById("state").textContent = transcribing ? "Transcribing" : "Recording";
      });
    } catch (e) {
      console.error("indicator listeners", e);
    }
    pageReady().catch((e) => console.error("indicator ready", e));
  })();
}
if (typeof document !== "undefined" && document.getElementById("bar")) start();
export {
  SEGMENTS,
  dragTarget,
  formatElapsed,
  litSegments,
  segmentHeight
};
