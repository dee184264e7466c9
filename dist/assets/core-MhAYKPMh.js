// The bridge module, built from pages/shared/ by pages/build.mjs: edit the sources and run `node pages/build.mjs`.

// pages/shared/core.js
function internals() {
  const bridge = globalThis.__QUORBEL_INTERNALS__;
  if (!bridge) throw new Error("the native bridge is not available in this page");
  return bridge;
}
function transformCallback(callback, once2 = false) {
  return internals().transformCallback(callback, once2);
}
function unregisterCallback(id) {
  internals().unregisterCallback(id);
}
function invoke(cmd, args = {}) {
  try {
    return internals().invoke(cmd, JSON.parse(JSON.stringify(args ?? {})));
  } catch (e) {
    return Promise.reject(e);
  }
}
var Channel = class {
  #onmessage = () => {
  };
  #next = 0;
  #pending = /* @__PURE__ */ new Map();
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
};
var Resource = class {
  #rid;
  constructor(rid) {
    this.#rid = rid;
  }
  get rid() {
    return this.#rid;
  }
  close() {
    return invoke("plugin:resources|close", { rid: this.#rid });
  }
};
async function listen(event, handler) {
  const callbackId = transformCallback(handler);
  let eventId;
  try {
    eventId = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: callbackId });
  } catch (e) {
    unregisterCallback(callbackId);
    throw e;
  }
  return async () => {
    unregisterCallback(callbackId);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}
function pageReady() {
  return invoke("plugin:event|ready");
}
async function once(event, handler) {
  let unlisten = null;
  let done = false;
  unlisten = await listen(event, (delivered) => {
    if (done) return;
    done = true;
    unlisten().catch(() => {
    });
    handler(delivered);
  });
  return unlisten;
}
function emit(event, payload) {
  return invoke("plugin:event|emit", { event, payload });
}
function emitTo(target, event, payload) {
  return invoke("plugin:event|emit_to", { target, event, payload });
}
var PhysicalPosition = class {
  constructor(x, y) {
    this.x = x;
    this.y = y;
  }
};
var CurrentWindow = class {
  async outerPosition() {
    const p = await invoke("plugin:window|outer_position");
    return new PhysicalPosition(p.x, p.y);
  }
  scaleFactor() {
    return invoke("plugin:window|scale_factor");
  }
  setPosition(position) {
    return invoke("plugin:window|set_position", { value: { Physical: { x: position.x, y: position.y } } });
  }
};
function getCurrentWindow() {
  return new CurrentWindow();
}
function openDialog(options = {}) {
  return invoke("plugin:dialog|open", { options });
}
function messageDialog(message, options = {}) {
  return invoke("plugin:dialog|message", {
    message,
    title: options.title,
    kind: options.kind,
    okButtonLabel: options.okLabel,
    cancelButtonLabel: options.cancelLabel
  });
}
var Update = class extends Resource {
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
    return invoke("plugin:updater|download_and_install", { rid: this.rid, onEvent: channel });
  }
};
async function checkUpdate() {
  const meta = await invoke("plugin:updater|check");
  return meta ? new Update(meta) : null;
}
function relaunch() {
  return invoke("plugin:process|restart");
}
function exit(code = 0) {
  return invoke("plugin:process|exit", { code });
}
export {
  Channel,
  PhysicalPosition,
  Resource,
  Update,
  checkUpdate,
  emit,
  emitTo,
  exit,
  getCurrentWindow,
  invoke,
  listen,
  messageDialog,
  once,
  openDialog,
  pageReady,
  relaunch,
  transformCallback,
  unregisterCallback
};
