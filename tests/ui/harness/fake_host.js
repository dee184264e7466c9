// A stand-in for the page host executable, speaking the same JSON-lines protocol in
// process: pages from dist/ by the same lookup rule, the program's origin check, the
// indicator's grants, events and window positions. Used until the real host is built.
import { readFileSync, existsSync } from 'node:fs';
import { join, extname } from 'node:path';
import { HostClient } from './host_client.js';

const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

export function startFakeHost(distDir, origin) {
  const commands = [];
  const windows = {};
  const listeners = [];
  let nextListener = 1;
  let onLine = () => {};
  const out = (obj) => setImmediate(() => onLine(JSON.stringify(obj)));

  const lookup = (path) => {
    if (path.endsWith('/')) path = path.slice(0, -1);
    path = decodeURIComponent(path);
    if (path === '') path = 'index.html';
    const key = path.startsWith('/') ? path : `/${path}`;
    for (const k of [key, `${key}.html`, `${key}/index.html`, '/index.html']) {
      const file = join(distDir, k);
      if (existsSync(file) && !k.includes('..')) return k;
    }
    return null;
  };

  const invoke = ({ cmd, args, origin: from, label }) => {
    const acl = { ok: false, error: `Command ${cmd} not allowed by ACL` };
    if (from !== origin) return acl;
    if (!cmd.startsWith('plugin:')) {
      commands.push({ cmd, args, label });
      return { ok: true, result: null };
    }
    if (cmd === 'plugin:window|set_position' && label !== 'indicator') return acl;
    switch (cmd) {
      case 'plugin:event|listen': {
        const id = nextListener++;
        listeners.push({ id, label, event: args.event, handler: args.handler });
        return { ok: true, result: id };
      }
      case 'plugin:window|outer_position':
        return windows[label] ? { ok: true, result: windows[label] } : { ok: false, error: 'window not found' };
      case 'plugin:window|set_position':
        if (!windows[label]) return { ok: false, error: 'window not found' };
        windows[label] = { x: args.value.Physical.x, y: args.value.Physical.y };
        return { ok: true, result: null };
      default:
        return { ok: false, error: `Command ${cmd} not found` };
    }
  };

  const handle = (msg) => {
    switch (msg.op) {
      case 'asset': {
        const key = lookup(msg.path);
        if (!key) return { status: 404, content_type: 'text/plain', csp: CSP, body_base64: '' };
        return {
          status: 200,
          key,
          content_type: TYPES[extname(key)] ?? 'application/octet-stream',
          csp: CSP,
          body_base64: readFileSync(join(distDir, key)).toString('base64'),
        };
      }
      case 'invoke':
        return invoke(msg);
      case 'emit':
        for (const l of listeners.filter((x) => x.event === msg.event)) {
          out({ deliver: { label: l.label, callback: l.handler, message: { event: msg.event, id: l.id, payload: msg.payload } } });
        }
        return { ok: true };
      case 'window':
        windows[msg.label] = { x: msg.x, y: msg.y };
        return { ok: true };
      case 'state': {
        const count = {};
        for (const l of listeners) (count[l.label] ??= []).push(l.event);
        return { ok: true, commands, windows, listeners: count };
      }
      default:
        return { ok: false, error: `unknown op ${msg.op}` };
    }
  };

  return new HostClient({
    send: (line) => {
      const msg = JSON.parse(line);
      out({ id: msg.id, ...handle(msg) });
    },
    onLine: (fn) => {
      onLine = fn;
    },
    close: async () => ({ code: 0 }),
  });
}
