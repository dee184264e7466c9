// The page's listeners on the host's events, and its word to the host once they are all
// in place. A leaf: the frame and the views register here.
import { listen, pageReady } from '../shared/core.js';
import { logFailure } from './dom.js';

// Registrations made so far, for announceReady.
const registrations = [];

// Listens for an event; a failed registration is logged and not retried.
export function listenTo(event, handler) {
  const registered = listen(event, handler).catch(logFailure(`listen ${event}`));
  registrations.push(registered);
  return registered;
}

// Once every listener of the start-up is in place, the host hands over what it held for
// this page while it opened (the view to show, for one).
export function announceReady() {
  return Promise.all(registrations).then(() => pageReady()).catch(logFailure('page ready'));
}
