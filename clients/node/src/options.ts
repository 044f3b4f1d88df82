// The options of startHelper and at, checked once, with their defaults.
import { checkCoordinate, checkPid, skipField, type WindowNumber } from './protocol';
import type { SpawnSettings } from './process';
import type { Point } from './queue';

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
  /** How long a written request may wait for its reply before the helper counts as stalled and is restarted. Default 3000. */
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
   * After this many failures (an exit, a failed start, a stall, a line that
   * is not a reply) within `failureWindowMs`, the client stops restarting
   * the helper and emits 'giveup'. Default 5; `Infinity` never gives up.
   */
  maxFailures?: number;
  /** The window for `maxFailures`. Default 180000 (3 minutes). */
  failureWindowMs?: number;
  /**
   * Start the helper in a session of its own (the default), so that a
   * terminal's Ctrl-C or hang-up, which signal the parent's whole process
   * group, cannot kill it before its sweep. false keeps it in the parent's
   * process group.
   */
  detached?: boolean;
  /** Where the helper's standard error goes (it writes none; `hitname-replay` reports a bad desktop there). Default 'inherit'. */
  stderr?: 'inherit' | 'ignore';
  /**
   * Let Node exit while the helper runs idle, as with `socket.unref()`: the
   * helper keeps Node running only while a call waits for its answer or
   * `close()` is under way. At Node's exit it gets SIGTERM and sweeps.
   */
  unref?: boolean;
  /** Aborting it closes the client, as `close()` does. */
  signal?: AbortSignal;
}

export interface AtOptions {
  /** Window numbers to look through. */
  skip?: Iterable<WindowNumber>;
  /** Aborting it rejects the call with `signal.reason`. */
  signal?: AbortSignal;
  /**
   * Rejects the call with a TIMEOUT error after this many milliseconds,
   * counted from the call, queueing included. Only the call fails: the
   * helper is restarted only when it stalls (the helper's `timeoutMs`).
   */
  timeoutMs?: number;
}

export interface Settings {
  spawn: SpawnSettings;
  ownPid: number;
  timeoutMs: number;
  closeGraceMs: number;
  killGraceMs: number;
  firstDelayMs: number;
  maxDelayMs: number;
  maxFailures: number;
  failureWindowMs: number;
  signal: AbortSignal | undefined;
}

export function milliseconds(name: string, value: number | undefined, fallback: number): number {
  if (value === undefined) return fallback;
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) {
    throw new RangeError(`${name} must be a finite number of milliseconds, got ${String(value)}`);
  }
  return value;
}

export function checkSignal(signal: unknown): asserts signal is AbortSignal | undefined {
  if (signal === undefined) return;
  if (typeof signal !== 'object' || signal === null || !('aborted' in signal) || !('addEventListener' in signal)) {
    throw new TypeError('signal must be an AbortSignal');
  }
}

function count(name: string, value: number | undefined, fallback: number): number {
  if (value === undefined) return fallback;
  if (value !== Infinity && (!Number.isInteger(value) || value < 1)) {
    throw new RangeError(`${name} must be a whole number of at least 1 or Infinity, got ${String(value)}`);
  }
  return value;
}

export function readSettings(options: HelperOptions): Settings {
  if (typeof options?.path !== 'string' || options.path === '') {
    throw new TypeError('startHelper needs the path of the helper program');
  }
  const ownPid = options.ownPid ?? process.pid;
  checkPid(ownPid);
  checkSignal(options.signal);
  const firstDelayMs = milliseconds('restartDelayMs', options.restartDelayMs, 100);
  return {
    spawn: {
      path: options.path,
      args: [...(options.args ?? [])],
      env: options.env,
      cwd: options.cwd,
      stderr: options.stderr ?? 'inherit',
      detached: options.detached ?? true,
      unref: options.unref ?? false,
    },
    ownPid,
    timeoutMs: milliseconds('timeoutMs', options.timeoutMs, 3000),
    closeGraceMs: milliseconds('closeGraceMs', options.closeGraceMs, 5000),
    killGraceMs: milliseconds('killGraceMs', options.killGraceMs, 2000),
    firstDelayMs,
    maxDelayMs: Math.max(firstDelayMs, milliseconds('maxRestartDelayMs', options.maxRestartDelayMs, 5000)),
    maxFailures: count('maxFailures', options.maxFailures, 5),
    failureWindowMs: milliseconds('failureWindowMs', options.failureWindowMs, 180_000),
    signal: options.signal,
  };
}

/** A point checked as the helper will read it. Throws a TypeError or RangeError otherwise. */
export function readPoint(x: unknown, y: unknown, options: AtOptions | undefined): Point {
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
