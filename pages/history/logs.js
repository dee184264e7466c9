// Logs: the last 500 lines of the log file, re-read every 3 s while the view is shown.
import { api } from '../shared/api.js';
import { copyText, viewShown } from './dom.js';

const LOG_LINES = 500;
const LOG_TICK_MS = 3000;

export async function loadLog() {
  const block = document.getElementById('logsContent');
  if (!block) return;
  try {
    const text = await api.readLog(LOG_LINES);
    block.textContent = text === '' ? '(empty)' : String(text ?? '');
    block.scrollTop = block.scrollHeight;
  } catch (e) {
    block.textContent = `Failed to read log: ${e}`;
  }
}

export function wireLogsView() {
  document.getElementById('logsAutoRefresh').checked = true;
  document.getElementById('logsRefresh').addEventListener('click', () => {
    loadLog().catch((e) => console.error('log refresh', e));
  });
  document.getElementById('logsCopy').addEventListener('click', () => {
    const text = document.getElementById('logsContent').textContent;
    if (text) copyText(text);
  });
}

// The refresh timer runs only while the view is shown: the tick after the view was left
// ends it, so a hidden view wakes nothing.
let logTimer = null;

export function startLogRefresh() {
  if (logTimer !== null) return;
  logTimer = setInterval(() => {
    if (!viewShown('logs')) {
      clearInterval(logTimer);
      logTimer = null;
      return;
    }
    if (document.getElementById('logsAutoRefresh')?.checked) loadLog().catch(() => {});
  }, LOG_TICK_MS);
}
