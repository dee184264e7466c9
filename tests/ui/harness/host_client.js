// The harness end of the page host protocol: JSON lines. Each request carries an "id"
// and gets one answer with the same id; deliveries to pages arrive unasked as
// {"deliver": {"label", "callback", "message"}}.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export class HostClient {
  #send;
  #pending = new Map();
  #next = 1;
  #deliver = new Map();
  #closed;

  // transport: {send(line), onLine(fn), close()}.
  constructor(transport) {
    this.transport = transport;
    this.#send = (line) => transport.send(line);
    transport.onLine((line) => this.#receive(line));
  }

  #receive(line) {
    if (!line.trim()) return;
    const msg = JSON.parse(line);
    if (msg.deliver) {
      const fn = this.#deliver.get(msg.deliver.label);
      if (fn) fn(msg.deliver.callback, msg.deliver.message);
      return;
    }
    const waiter = this.#pending.get(msg.id);
    if (!waiter) return;
    this.#pending.delete(msg.id);
    waiter(msg);
  }

  request(op, fields = {}) {
    const id = this.#next++;
    return new Promise((resolve, reject) => {
      if (this.#closed) {
        reject(new Error(`page host is gone: ${this.#closed}`));
        return;
      }
      this.#pending.set(id, resolve);
      this.#send(JSON.stringify({ id, op, ...fields }));
    });
  }

  failAll(reason) {
    this.#closed = reason;
    for (const [, waiter] of this.#pending) waiter({ ok: false, error: reason });
    this.#pending.clear();
  }

  onDeliver(label, fn) {
    this.#deliver.set(label, fn);
  }

  asset(path) {
    return this.request('asset', { path });
  }

  // Resolves {ok, result} or {ok: false, error} as the page's promise would settle.
  async invoke(cmd, args, origin, label) {
    const r = await this.request('invoke', { cmd, args: args ?? {}, origin, label });
    return r.ok ? { ok: true, result: r.result ?? null } : { ok: false, error: r.error };
  }

  // Emits an event from the back end to every window.
  async emit(event, payload) {
    const r = await this.request('emit', { event, payload });
    if (!r.ok) throw new Error(r.error);
  }

  // What the host has recorded: {commands: [...], windows: {label: {x, y}}, listeners: {...}}.
  state() {
    return this.request('state');
  }

  close() {
    return this.transport.close();
  }
}

// Starts the page host executable and talks to it over its stdio.
export function startHostProcess(executable, args = [], env = {}) {
  const child = spawn(executable, args, { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  const lines = createInterface({ input: child.stdout });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  let onLine = () => {};
  lines.on('line', (l) => onLine(l));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const client = new HostClient({
    send: (line) => child.stdin.write(line + '\n'),
    onLine: (fn) => {
      onLine = fn;
    },
    close: async () => {
      child.stdin.end();
      const r = await exited;
      return { ...r, stderr };
    },
  });
  exited.then(({ code, signal }) => client.failAll(`exited with ${code ?? signal}: ${stderr.slice(-400)}`));
  client.stderr = () => stderr;
  return client;
}
