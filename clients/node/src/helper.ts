// A running hitname helper seen from its parent: one request in flight at a
// time, a FIFO of `at` calls with at most one hover point waiting among
// them, a timeout on the request in flight, restarts with back-off, and a
// stop that lets the helper switch other applications' page accessibility
// back off.
import { spawn, type ChildProcess } from 'node:child_process';

import { HelperError } from './errors';
import {
  checkCoordinate,
  checkPid,
  parseReply,
  requestLine,
  skipField,
  type Target,
  type WindowNumber,
} from './protocol';

export interface HelperOptions {
  /** The helper program: `hitname`, or `hitname-replay` for tests and demos. */
  path: string;
  /** Its arguments (`hitname` takes none; `hitname-replay` takes `[--trace FILE] DESKTOP.json`). */
  args?: readonly string[];
  /** Its environment; the parent's by default. */
  env?: NodeJS.ProcessEnv;
  /** Its working folder; the parent's by default. */
  cwd?: string;
  /** The pid whose windows have no target; `process.pid` by default. */
  ownPid?: number;
  /** How long a written request may wait for its reply before the helper counts as stalled. Default 3000. */
  timeoutMs?: number;
  /** After `close()` ends the helper's input, how long it has to exit before SIGTERM. Default 5000. */
  closeGraceMs?: number;
  /** After SIGTERM, how long the helper has to sweep and exit before SIGKILL. Default 2000. */
  killGraceMs?: number;
  /** The first restart delay after a failure; it doubles with each failure in a row. Default 100. */
  restartDelayMs?: number;
  /** The longest restart delay. Default 5000. */
  maxRestartDelayMs?: number;
  /**
   * Start the helper in a session of its own (the default), so that a
   * terminal's Ctrl-C or hang-up, which signal the parent's whole process
   * group, cannot kill it before its sweep. false keeps it in the parent's
   * process group.
   */
  detached?: boolean;
  /** Where the helper's standard error goes (it writes none; `hitname-replay` reports a bad desktop there). Default 'inherit'. */
  stderr?: 'inherit' | 'ignore';
}

export interface AtOptions {
  /** Window numbers to look through. */
  skip?: Iterable<WindowNumber>;
}

/** The answer to a hover point, naming the point it answers. */
export interface HoverAnswer {
  /** The number `hover()` returned for this point. */
  serial: number;
  x: number;
  y: number;
  skip: readonly WindowNumber[];
  /** The element at the point, or null (also when `error` is set). */
  target: Target | null;
  /** Set when the point got no answer: the helper timed out, ended or was closed. */
  error?: HelperError;
}

export interface RestartInfo {
  /** What went wrong with the helper that ended. */
  error: HelperError;
  /** How long until the next start. */
  delayMs: number;
  /** How the helper that ended exited (both null when it never started). */
  exit: ExitInfo;
}

export interface StartInfo {
  pid: number;
  /** 0 for the first start, then one more for each restart. */
  restarts: number;
}

export interface ExitInfo {
  code: number | null;
  signal: NodeJS.Signals | null;
}

interface Events {
  hover: (answer: HoverAnswer) => void;
  restart: (info: RestartInfo) => void;
  start: (info: StartInfo) => void;
}

export interface Helper {
  /** The pid of the helper process running now, if one is. */
  readonly pid: number | undefined;
  /** The element at a point, or null. Rejects with a HelperError when no answer comes, a TypeError or RangeError for a malformed point. */
  at(x: number, y: number, options?: AtOptions): Promise<Target | null>;
  /**
   * Asks about the point the pointer is at now; the answer comes as a
   * 'hover' event. A point given while another hover point waits replaces
   * it. Returns the point's serial. Throws on a malformed point; does
   * nothing after `close()`.
   */
  hover(x: number, y: number, options?: AtOptions): number;
  on<E extends keyof Events>(event: E, listener: Events[E]): this;
  off<E extends keyof Events>(event: E, listener: Events[E]): this;
  /** Ends the helper's input and resolves once it has exited (SIGTERM, then SIGKILL, after the grace periods). */
  close(): Promise<ExitInfo>;
}

interface AtCall {
  kind: 'at';
  x: number;
  y: number;
  skip: string;
  resolve: (target: Target | null) => void;
  reject: (error: HelperError) => void;
}

interface HoverCall {
  kind: 'hover';
  serial: number;
  x: number;
  y: number;
  skip: string;
  skipList: readonly WindowNumber[];
}

type Call = AtCall | HoverCall;

// One started helper process. Everything it sends is checked against the
// generation running now, so a late line from a process being stopped
// never reaches a call that belongs to its successor.
interface Generation {
  child: ChildProcess;
  pid: number | undefined;
  pending: string; // stdout text after the last LF
  stopping: boolean;
  ended: boolean;
  exit: ExitInfo;
  // Why the helper is being stopped or why it ended, for the calls it fails.
  fault: HelperError | undefined;
  timers: NodeJS.Timeout[];
  done: Promise<ExitInfo>;
  finish: (exit: ExitInfo) => void;
}

interface InFlight {
  call: Call;
  id: number;
  generation: Generation;
  timer: NodeJS.Timeout;
}

// A reply line longer than this is taken as a helper gone wrong. Replies are
// short texts cut to a few hundred characters, but one character may carry
// many combining marks, so the bound is generous.
const maxReplyLength = 16 * 1024 * 1024;

// Helpers still running when the parent exits get SIGTERM from this one
// handler: the 'exit' event allows only synchronous work, and kill(2) is.
const live = new Set<Generation>();
let exitHandlerInstalled = false;

function installExitHandler(): void {
  if (exitHandlerInstalled) return;
  exitHandlerInstalled = true;
  process.on('exit', () => {
    for (const generation of live) signal(generation, 'SIGTERM');
  });
}

function signal(generation: Generation, name: NodeJS.Signals): void {
  if (generation.ended || generation.pid === undefined) return;
  try {
    process.kill(generation.pid, name);
  } catch {
    // Already gone (ESRCH): its exit is on its way.
  }
}

function milliseconds(name: string, value: number | undefined, fallback: number): number {
  if (value === undefined) return fallback;
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) {
    throw new RangeError(`${name} must be a finite number of milliseconds, got ${String(value)}`);
  }
  return value;
}

function describeExit(exit: ExitInfo): string {
  if (exit.signal) return `was killed by ${exit.signal}`;
  return `exited with status ${exit.code}`;
}

// Calls a user's listener so that a throw cannot leave this client's state
// half updated: the error surfaces as an uncaught exception on the next tick,
// as it would from an EventEmitter, after the client has finished its step.
function callListener(listener: (...args: never[]) => void, argument: unknown): void {
  try {
    (listener as (value: unknown) => void)(argument);
  } catch (error) {
    process.nextTick(() => {
      throw error;
    });
  }
}

/** Starts the helper and returns its client. */
export function startHelper(options: HelperOptions): Helper {
  if (typeof options?.path !== 'string' || options.path === '') {
    throw new TypeError('startHelper needs the path of the helper program');
  }
  const args = [...(options.args ?? [])];
  const ownPid = options.ownPid ?? process.pid;
  checkPid(ownPid);
  const timeoutMs = milliseconds('timeoutMs', options.timeoutMs, 3000);
  const closeGraceMs = milliseconds('closeGraceMs', options.closeGraceMs, 5000);
  const killGraceMs = milliseconds('killGraceMs', options.killGraceMs, 2000);
  const firstDelayMs = milliseconds('restartDelayMs', options.restartDelayMs, 100);
  const maxDelayMs = Math.max(firstDelayMs, milliseconds('maxRestartDelayMs', options.maxRestartDelayMs, 5000));

  const listeners: { [E in keyof Events]: Set<Events[E]> } = {
    hover: new Set(),
    restart: new Set(),
    start: new Set(),
  };
  const queue: Call[] = [];
  let waitingHover: HoverCall | undefined;
  let inFlight: InFlight | undefined;
  let current: Generation | undefined; // the process requests go to
  let stopping: Generation | undefined; // a process being stopped before a restart
  let restartTimer: NodeJS.Timeout | undefined;
  let delayMs = firstDelayMs;
  let lastFault: HelperError | undefined;
  let nextId = 1;
  let nextSerial = 1;
  let restarts = 0;
  let closing: Promise<ExitInfo> | undefined;

  function emit<E extends keyof Events>(event: E, argument: Parameters<Events[E]>[0]): void {
    for (const listener of [...listeners[event]]) callListener(listener, argument);
  }

  function answerHover(call: HoverCall, target: Target | null, error?: HelperError): void {
    const answer: HoverAnswer = { serial: call.serial, x: call.x, y: call.y, skip: call.skipList, target };
    if (error) answer.error = error;
    emit('hover', answer);
  }

  function fail(call: Call, error: HelperError): void {
    if (call.kind === 'at') call.reject(error);
    else answerHover(call, null, error);
  }

  // Fails every call not yet written.
  function failQueue(error: HelperError): void {
    const calls = queue.splice(0);
    waitingHover = undefined;
    for (const call of calls) fail(call, error);
  }

  function launch(): void {
    let child: ChildProcess;
    try {
      child = spawn(options.path, args, {
        env: options.env,
        cwd: options.cwd,
        stdio: ['pipe', 'pipe', options.stderr ?? 'inherit'],
        // A session of its own, so that a terminal's Ctrl-C, which ends the
        // parent's whole process group, does not kill the helper before its
        // sweep: it sees its input end when the parent goes, and sweeps then.
        detached: options.detached ?? true,
      });
    } catch (error) {
      // Bad options throw at once: at startHelper, to its caller; on a
      // restart (pipes or processes running out), as a failed start.
      if (restarts === 0) throw error;
      const why = error instanceof Error ? error.message : String(error);
      const fault = new HelperError('HELPER_EXITED', `the helper could not be started: ${why}`, error);
      lastFault = fault;
      failQueue(new HelperError('HELPER_EXITED', `the call was not sent: ${fault.message}`, fault));
      scheduleRestart(fault, { code: null, signal: null });
      return;
    }
    let finish!: (exit: ExitInfo) => void;
    const done = new Promise<ExitInfo>((resolve) => (finish = resolve));
    const generation: Generation = {
      child,
      pid: child.pid,
      pending: '',
      stopping: false,
      ended: false,
      exit: { code: null, signal: null },
      fault: undefined,
      timers: [],
      done,
      finish,
    };
    current = generation;
    live.add(generation);
    installExitHandler();

    child.stdout!.setEncoding('utf8');
    child.stdout!.on('data', (text: string) => onOutput(generation, text));
    child.stdout!.on('error', () => {});
    // Writes to a helper that has gone fail with EPIPE; its exit tells the rest.
    child.stdin!.on('error', () => {});
    child.on('error', (error: Error) => {
      // Spawning failed (no such program, no permission): no exit will come.
      if (generation.pid === undefined) {
        fault(generation, new HelperError('HELPER_EXITED', `the helper could not be started: ${error.message}`, error));
        ended(generation, { code: null, signal: null });
      }
    });
    child.on('exit', (code, name) => {
      generation.exit = { code, signal: name };
      // 'close' follows once the helper's output has been read to its end,
      // so that a reply written just before exiting is still taken. A
      // descendant holding the pipe open must not hold that up for long.
      generation.timers.push(setTimeout(() => ended(generation, generation.exit), 1000));
    });
    child.on('close', () => ended(generation, generation.exit));

    if (generation.pid !== undefined) emit('start', { pid: generation.pid, restarts });
    send();
  }

  function onOutput(generation: Generation, text: string): void {
    if (generation !== current || generation.stopping) return;
    generation.pending += text;
    let newline: number;
    while ((newline = generation.pending.indexOf('\n')) >= 0) {
      const line = generation.pending.slice(0, newline);
      generation.pending = generation.pending.slice(newline + 1);
      onLine(generation, line);
      if (generation !== current || generation.stopping) return;
    }
    if (generation.pending.length > maxReplyLength) {
      fault(generation, new HelperError('PROTOCOL', `the helper wrote more than ${maxReplyLength} characters without a line end`));
    }
  }

  function onLine(generation: Generation, line: string): void {
    const reply = parseReply(line);
    if (!reply) {
      fault(generation, new HelperError('PROTOCOL', `the helper wrote a line that is not a reply: ${JSON.stringify(line.slice(0, 200))}`));
      return;
    }
    // Only the request in flight can be answered; a reply with any other id
    // is dropped rather than paired with a call it does not belong to.
    if (!inFlight || inFlight.generation !== generation || reply.id !== inFlight.id) return;
    const { call, timer } = inFlight;
    clearTimeout(timer);
    inFlight = undefined;
    delayMs = firstDelayMs; // the helper works: the next failure starts the back-off afresh
    lastFault = undefined;
    if (call.kind === 'at') call.resolve(reply.target);
    else answerHover(call, reply.target);
    send();
  }

  // Writes the next call when nothing is in flight and a helper is there to take it.
  function send(): void {
    if (inFlight || !current || current.stopping || current.ended || current.pid === undefined) return;
    const call = queue.shift();
    if (!call) return;
    if (call === waitingHover) waitingHover = undefined;
    const id = nextId++;
    const generation = current;
    const timer = setTimeout(() => {
      if (inFlight?.id !== id) return;
      fault(generation, new HelperError('TIMEOUT', `the helper gave no reply within ${timeoutMs} ms`));
    }, timeoutMs);
    inFlight = { call, id, generation, timer };
    generation.child.stdin!.write(requestLine(id, call.x, call.y, ownPid, call.skip));
  }

  // The helper is broken: fail what it owes, stop it, and restart it once it
  // has ended (so that its sweep never overlaps the next helper's switch-on).
  function fault(generation: Generation, error: HelperError): void {
    if (generation.stopping || generation.ended) return;
    generation.stopping = true;
    generation.fault = error;
    lastFault = error;
    if (generation === current) {
      current = undefined;
      stopping = generation;
    }
    if (inFlight?.generation === generation) {
      const { call, timer } = inFlight;
      clearTimeout(timer);
      inFlight = undefined;
      fail(call, error);
    }
    failQueue(new HelperError(error.code === 'CLOSED' ? 'CLOSED' : 'HELPER_EXITED', `the call was not sent: ${error.message}`, error));
    terminate(generation);
  }

  // SIGTERM lets the helper sweep; SIGCONT lets a stopped one act on it (a
  // stopped process keeps SIGTERM pending). SIGKILL when the grace runs out.
  function terminate(generation: Generation): void {
    signal(generation, 'SIGTERM');
    signal(generation, 'SIGCONT');
    generation.timers.push(setTimeout(() => signal(generation, 'SIGKILL'), killGraceMs));
  }

  function ended(generation: Generation, exit: ExitInfo): void {
    if (generation.ended) return;
    generation.ended = true;
    generation.exit = exit;
    for (const timer of generation.timers) clearTimeout(timer);
    live.delete(generation);
    generation.child.stdout?.destroy();
    generation.child.stdin?.destroy();
    if (!generation.stopping) {
      // It ended on its own, not at our asking.
      const error = closing
        ? new HelperError('CLOSED', `the helper ${describeExit(exit)} while closing`)
        : new HelperError('HELPER_EXITED', `the helper ${describeExit(exit)}`);
      generation.stopping = true;
      generation.fault = error;
      if (!closing) lastFault = error;
      if (generation === current) current = undefined;
      if (inFlight?.generation === generation) {
        const { call, timer } = inFlight;
        clearTimeout(timer);
        inFlight = undefined;
        fail(call, error);
      }
      failQueue(new HelperError(error.code, `the call was not sent: ${error.message}`, error));
    }
    if (generation === stopping) stopping = undefined;
    generation.finish(exit);
    if (!closing) scheduleRestart(generation.fault!, exit);
  }

  function scheduleRestart(error: HelperError, exit: ExitInfo): void {
    if (restartTimer || current) return;
    const wait = delayMs;
    delayMs = Math.min(delayMs * 2, maxDelayMs);
    restartTimer = setTimeout(() => {
      restartTimer = undefined;
      if (closing) return;
      restarts += 1;
      launch();
    }, wait);
    emit('restart', { error, delayMs: wait, exit });
  }

  function pointCall(x: unknown, y: unknown, options: AtOptions | undefined) {
    checkCoordinate('x', x);
    checkCoordinate('y', y);
    const given: unknown = options?.skip;
    if (given !== undefined && (typeof given !== 'object' || given === null || !(Symbol.iterator in given))) {
      throw new TypeError('skip must be an iterable of window numbers');
    }
    // Copied once, so that an iterator that can be read only once is read once.
    const skipList: WindowNumber[] = given === undefined ? [] : Array.from(given as Iterable<WindowNumber>);
    return { x, y, skip: skipField(skipList), skipList };
  }

  const helper: Helper = {
    get pid() {
      return current?.pid;
    },

    async at(x, y, options) {
      const point = pointCall(x, y, options);
      if (closing) throw new HelperError('CLOSED', 'the helper client is closed');
      if (!current) {
        const why = lastFault ? `: ${lastFault.message}` : '';
        throw new HelperError('HELPER_UNAVAILABLE', `the helper is restarting${why}`, lastFault);
      }
      return new Promise<Target | null>((resolve, reject) => {
        queue.push({ kind: 'at', ...point, resolve, reject });
        send();
      });
    },

    hover(x, y, options) {
      const point = pointCall(x, y, options);
      const serial = nextSerial++;
      if (closing) return serial;
      const call: HoverCall = { kind: 'hover', serial, ...point };
      const index = waitingHover ? queue.indexOf(waitingHover) : -1;
      // The newer point takes the waiting one's place in the queue: it is
      // never answered, and at most one hover point waits.
      if (index >= 0) queue[index] = call;
      else queue.push(call);
      waitingHover = call;
      send();
      return serial;
    },

    on(event, listener) {
      listeners[event].add(listener as never);
      return helper;
    },

    off(event, listener) {
      listeners[event].delete(listener as never);
      return helper;
    },

    close() {
      if (closing) return closing;
      closing = (async () => {
        if (restartTimer) clearTimeout(restartTimer);
        restartTimer = undefined;
        failQueue(new HelperError('CLOSED', 'the helper client was closed before the call was sent'));
        let exit: ExitInfo = { code: null, signal: null };
        if (stopping) exit = await stopping.done;
        const generation = current;
        if (generation && !generation.ended) {
          // End of input: the helper answers what it has read, switches
          // page accessibility off where it switched it on, and exits 0.
          generation.child.stdin!.end();
          generation.timers.push(
            setTimeout(() => {
              if (generation.ended) return;
              generation.stopping = true;
              generation.fault = new HelperError('CLOSED', `the helper did not exit within ${closeGraceMs} ms of its input ending`);
              if (inFlight?.generation === generation) {
                const { call, timer } = inFlight;
                clearTimeout(timer);
                inFlight = undefined;
                fail(call, generation.fault);
              }
              terminate(generation);
            }, closeGraceMs),
          );
          exit = await generation.done;
        }
        current = undefined;
        return exit;
      })();
      return closing;
    },
  };

  launch();
  return helper;
}
