// The page side of the bridge. Everything a page does with the native side goes
// through the internal object that the host injects into every page of the program;
// this module only shapes the calls. No global of our own is created.

function internals() {
  const bridge = globalThis.__QUORBEL_INTERNALS__;
  if (!bridge) throw new Error('the native bridge is not available in this page');
  return bridge;
}

// Registers a function the native side can call back by number (event deliveries,
// channel messages). With `once` the registration ends after the first call.
export function transformCallback(callback, once = false) {
  return internals().transformCallback(callback, once);
}

export function unregisterCallback(id) {
  internals().unregisterCallback(id);
}

// Invokes a named command with a JSON argument object. Resolves with the result
// (null for a command that returns nothing) or rejects with the error text.
export function invoke(cmd, args = {}) {
  try {
    return internals().invoke(cmd, JSON.parse(JSON.stringify(args ?? {})));
  } catch (e) {
    return Promise.reject(e);
  }
}

// A stream of messages from one native operation, handed over in the order sent
// whatever order they arrive in. Passed to a command as one of its arguments.
export class Channel {
  #onmessage = () => {};
  #next = 0;
  #pending = new Map();
  #ended = false;

  constructor(onmessage) {
    if (onmessage) this.#onmessage = onmessage;
    this.id = transformCallback((raw) => this.#receive(raw));
  }

  set onmessage(handler) {
    this.#onmessage = handler;
  }

  get onmessage() {
    return this.#onmessage;
  }

  #receive(raw) {
    if (this.#ended) return;
    this.#pending.set(raw.index, raw);
    while (this.#pending.has(this.#next)) {
      const item = this.#pending.get(this.#next);
      this.#pending.delete(this.#next);
      this.#next += 1;
      if (item.end) {
        this.#ended = true;
        unregisterCallback(this.id);
        return;
      }
      this.#onmessage(item.message);
    }
  }

  toJSON() {
    return `__CHANNEL__:${this.id}`;
  }
}

// The numeric handle of a native object kept for this page.
export class Resource {
  #rid;

  constructor(rid) {
    this.#rid = rid;
  }

  get rid() {
    return this.#rid;
  }

  close() {
    return invoke('plugin:resources|close', { rid: this.#rid });
  }
}

// Events from the back end. The handler receives {event, id, payload}.
export async function listen(event, handler) {
  const callbackId = transformCallback(handler);
  let eventId;
  try {
    eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callbackId });
  } catch (e) {
    unregisterCallback(callbackId);
    throw e;
  }
  return async () => {
    unregisterCallback(callbackId);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}

// Tells the host that this page's listeners are in place: what the program sent while
// the page was opening (the view a new window is to show, say) is delivered now.
export function pageReady() {
  return invoke('plugin:event|ready');
}

export async function once(event, handler) {
  let unlisten = null;
  let done = false;
  unlisten = await listen(event, (delivered) => {
    if (done) return;
    done = true;
    unlisten().catch(() => {});
    handler(delivered);
  });
  return unlisten;
}

export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload });
}

export function emitTo(target, event, payload) {
  return invoke('plugin:event|emit_to', { target, event, payload });
}

// A position in physical pixels of the screen.
export class PhysicalPosition {
  constructor(x, y) {
    this.x = x;
    this.y = y;
  }
}

// The window the calling page lives in.
class CurrentWindow {
  async outerPosition() {
    const p = await invoke('plugin:window|outer_position');
    return new PhysicalPosition(p.x, p.y);
  }

  scaleFactor() {
    return invoke('plugin:window|scale_factor');
  }

  setPosition(position) {
    return invoke('plugin:window|set_position', { value: { Physical: { x: position.x, y: position.y } } });
  }
}

export function getCurrentWindow() {
  return new CurrentWindow();
}

// File chooser: {multiple, directory, filters: [{name, extensions}]}. Yields the path,
// a list of paths when multiple, or null when cancelled.
export function openDialog(options = {}) {
  return invoke('plugin:dialog|open', { options });
}

// Message box with custom button labels; yields the label of the pressed button.
export function messageDialog(message, options = {}) {
  return invoke('plugin:dialog|message', {
    message,
    title: options.title,
    kind: options.kind,
    okButtonLabel: options.okLabel,
    cancelButtonLabel: options.cancelLabel,
  });
}

export class Update extends Resource {
  constructor(meta) {
    super(meta.rid);
    this.currentVersion = meta.currentVersion;
    this.version = meta.version;
    this.date = meta.date;
    this.body = meta.body;
  }

  // Progress arrives as {event: "Started", data: {contentLength}}, then
  // {event: "Progress", data: {chunkLength}} and {event: "Finished"}.
  downloadAndInstall(onEvent) {
    const channel = new Channel(onEvent);
    return invoke('plugin:updater|download_and_install', { rid: this.rid, onEvent: channel });
  }
}

// Resolves with an Update when a newer signed release is described, else null.
export async function checkUpdate() {
  const meta = await invoke('plugin:updater|check');
  return meta ? new Update(meta) : null;
}

export function relaunch() {
  return invoke('plugin:process|restart');
}

export function exit(code = 0) {
  return invoke('plugin:process|exit', { code });
}
