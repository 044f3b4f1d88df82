// What waits on an AbortSignal: every call and client given one signal share
// a single 'abort' listener on it, added for the first and removed with the
// last. One listener per waiter would have a signal shared by many queued
// calls cross Node's limit of ten listeners and print a warning, and would
// leave the signal holding every waiter until it is removed one by one.

interface Waiters {
  readonly actions: Set<() => void>;
  readonly listener: () => void;
}

const watched = new WeakMap<AbortSignal, Waiters>();

function watch(signal: AbortSignal): Waiters {
  const actions = new Set<() => void>();
  const listener = () => {
    watched.delete(signal);
    const due = [...actions];
    actions.clear();
    for (const run of due) {
      // One waiter's fault must not keep the others waiting; it surfaces
      // as an uncaught exception, as a throwing listener's would.
      try {
        run();
      } catch (error) {
        process.nextTick(() => {
          throw error;
        });
      }
    }
  };
  const waiters = { actions, listener };
  watched.set(signal, waiters);
  signal.addEventListener('abort', listener, { once: true });
  return waiters;
}

/**
 * Runs `action` once when `signal` aborts. Returns the function that stops
 * waiting; the signal keeps nothing of the waiter once it has run or stopped.
 */
export function whenAborted(signal: AbortSignal, action: () => void): () => void {
  const waiters = watched.get(signal) ?? watch(signal);
  const { actions, listener } = waiters;
  // A function of its own per waiter, so that one action given twice still runs twice.
  const run = () => action();
  actions.add(run);
  return () => {
    if (!actions.delete(run) || actions.size > 0) return;
    signal.removeEventListener('abort', listener);
    if (watched.get(signal) === waiters) watched.delete(signal);
  };
}
