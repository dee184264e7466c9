// The internal bridge object the host injects into every page before its scripts run,
// as the desktop layer's web view does: invoke over the host binding, and the numbered
// callbacks that event deliveries and channel messages call.
// Runs inside the page; kept free of imports.
export function installInternals() {
  const callbacks = new Map();
  let next = 1;
  let inFlight = 0;
  // Taken before a test's fake clock replaces it: settling must not wait for fake time.
  const realSetTimeout = window.setTimeout.bind(window);
  Object.defineProperty(window, '__QUORBEL_INTERNALS__', {
    value: Object.freeze({
      invoke(cmd, args) {
        inFlight += 1;
        // Looked up per call: the binding may be installed after this script.
        return window.__quorbel_ipc(cmd, args ?? {})
          .finally(() => {
            inFlight -= 1;
          })
          .then((r) => (r.ok ? r.result : Promise.reject(r.error)));
      },
      transformCallback(fn, once) {
        const id = next++;
        callbacks.set(id, (data) => {
          if (once) callbacks.delete(id);
          return fn(data);
        });
        return id;
      },
      unregisterCallback(id) {
        callbacks.delete(id);
      },
      runCallback(id, data) {
        const cb = callbacks.get(id);
        if (cb) cb(data);
        return Boolean(cb);
      },
    }),
    enumerable: false,
  });
  // For the tests only (the desktop layer's object has no such thing): resolves once no
  // command has been in flight for two turns of the page's event loop, so whatever an
  // event or a click started, command after command, has run to its end.
  Object.defineProperty(window, '__quorbel_settled', {
    value: async () => {
      for (let quiet = 0; quiet < 2; ) {
        await new Promise((r) => realSetTimeout(r, 0));
        quiet = inFlight === 0 ? quiet + 1 : 0;
      }
    },
    enumerable: false,
  });
}
