// A running hitname helper seen from its parent: one request in flight at a
// time, a queue of `at` calls with at most one hover point waiting among
// them, a stall timeout on the request in flight, restarts with back-off
// until too many failures come too close together, and a stop that lets the
// helper switch other applications' page accessibility back off.
import { EventEmitter } from 'node:events';

import { whenAborted } from './abort';
import { HelperError, notSent } from './errors';
import { checkSignal, milliseconds, readPoint, readSettings, type AtOptions, type HelperOptions, type Settings } from './options';
import { HelperProcess, spawnFailed, type ExitInfo } from './process';
import { parseReply, requestLine, type Target, type WindowNumber } from './protocol';
import { CallQueue, type AtCall, type Call, type HoverCall } from './queue';

/** The answer to a hover point, naming the point it answers. */
export interface HoverAnswer {
  /** The number `hover()` returned for this point. */
  serial: number;
  x: number;
  y: number;
  skip: readonly WindowNumber[];
  /** The element at the point, or null (also when `error` is set). */
  target: Target | null;
  /** Set when the point got no answer: the helper timed out, ended, was given up on, or the client was closed. */
  error?: HelperError;
}

export interface StartInfo {
  pid: number;
  /** 0 for the first start, then one more for each restart. */
  restarts: number;
}

export interface RestartInfo {
  /** What went wrong with the helper that ended. */
  error: HelperError;
  /** How long until the next start. */
  delayMs: number;
  /** How the helper that ended exited (both null when it never started). */
  exit: ExitInfo;
}

export interface GiveUpInfo {
  /** A GAVE_UP error; its `cause` is the last failure. */
  error: HelperError;
  /** How the last helper exited (both null when it never started). */
  exit: ExitInfo;
}

/** The events of a Helper and their arguments. */
export interface HelperEvents {
  hover: [answer: HoverAnswer];
  start: [info: StartInfo];
  restart: [info: RestartInfo];
  giveup: [info: GiveUpInfo];
}

type Listener<E extends keyof HelperEvents> = (...args: HelperEvents[E]) => void;

// The EventEmitter methods with the event names and arguments spelled out,
// so that a misspelled name or a wrong listener fails to compile.
export interface Helper {
  on<E extends keyof HelperEvents>(event: E, listener: Listener<E>): this;
  once<E extends keyof HelperEvents>(event: E, listener: Listener<E>): this;
  off<E extends keyof HelperEvents>(event: E, listener: Listener<E>): this;
  addListener<E extends keyof HelperEvents>(event: E, listener: Listener<E>): this;
  removeListener<E extends keyof HelperEvents>(event: E, listener: Listener<E>): this;
  prependListener<E extends keyof HelperEvents>(event: E, listener: Listener<E>): this;
  prependOnceListener<E extends keyof HelperEvents>(event: E, listener: Listener<E>): this;
  emit<E extends keyof HelperEvents>(event: E, ...args: HelperEvents[E]): boolean;
}

/** The client of one helper, restarted as needed. `startHelper(options)` makes one. */
export class Helper extends EventEmitter {
  private readonly settings: Settings;
  private readonly queue = new CallQueue();
  private current: HelperProcess | undefined; // the process requests go to
  private stopping: HelperProcess | undefined; // a process being stopped before a restart
  private restartTimer: NodeJS.Timeout | undefined;
  private delayMs: number;
  private lastFault: HelperError | undefined;
  private failures: number[] = []; // when the recent failures came (performance.now())
  private gaveUp: HelperError | undefined;
  private nextId = 1;
  private nextSerial = 1;
  private restarts = 0;
  private closing: Promise<ExitInfo> | undefined;
  private stopWatching: (() => void) | undefined; // of the signal that closes the client

  /** Starts the helper. Throws on bad options, and when Node refuses to spawn it outright. */
  constructor(options: HelperOptions) {
    super();
    this.settings = readSettings(options);
    this.delayMs = this.settings.firstDelayMs;
    const { signal } = this.settings;
    if (signal?.aborted) {
      this.closing = Promise.resolve({ code: null, signal: null });
      return;
    }
    if (signal) this.stopWatching = whenAborted(signal, () => void this.close());
    this.launch();
  }

  /** The pid of the helper process running now, if one is. */
  get pid(): number | undefined {
    return this.current?.pid;
  }

  /**
   * The element at a point, or null. Rejects with a HelperError when no
   * answer comes, with `signal.reason` when the signal aborts it, and with a
   * TypeError or RangeError for a malformed point.
   */
  async at(x: number, y: number, options?: AtOptions): Promise<Target | null> {
    const point = readPoint(x, y, options);
    const signal = options?.signal;
    checkSignal(signal);
    const callTimeoutMs = options?.timeoutMs === undefined ? undefined : milliseconds('timeoutMs', options.timeoutMs, 0);
    if (signal?.aborted) throw signal.reason;
    if (this.closing) throw new HelperError('CLOSED', 'the helper client is closed');
    if (this.gaveUp) throw new HelperError('GAVE_UP', this.gaveUp.message, this.gaveUp.cause);
    if (!this.current) {
      const why = this.lastFault ? `: ${this.lastFault.message}` : '';
      throw new HelperError('HELPER_UNAVAILABLE', `the helper is restarting${why}`, this.lastFault);
    }
    return new Promise<Target | null>((resolve, reject) => {
      // What the call holds until it settles, and lets go of then: nothing
      // of a call outlives its answer.
      let timer: NodeJS.Timeout | undefined;
      let stopWatching: (() => void) | undefined;
      const settle = () => {
        call.settled = true;
        if (timer) clearTimeout(timer);
        stopWatching?.();
        timer = undefined;
        stopWatching = undefined;
      };
      const call: AtCall = {
        kind: 'at',
        ...point,
        settled: false,
        resolve: (target) => {
          if (call.settled) return;
          settle();
          resolve(target);
        },
        reject: (error) => {
          if (call.settled) return;
          settle();
          reject(error);
        },
      };
      const abandon = (error: unknown) => {
        this.abandon(call);
        call.reject(error);
      };
      if (signal) stopWatching = whenAborted(signal, () => abandon(signal.reason));
      if (callTimeoutMs !== undefined) {
        timer = setTimeout(() => abandon(new HelperError('TIMEOUT', `the call got no answer within ${callTimeoutMs} ms`)), callTimeoutMs);
      }
      this.queue.push(call);
      this.send();
    });
  }

  /**
   * Asks about the point the pointer is at now; the answer comes as a
   * 'hover' event. A point given while another hover point waits replaces
   * it. Returns the point's serial. Throws on a malformed point; does
   * nothing after `close()`.
   */
  hover(x: number, y: number, options?: Pick<AtOptions, 'skip'>): number {
    const point = readPoint(x, y, options);
    const serial = this.nextSerial++;
    if (this.closing) return serial;
    const call: HoverCall = { kind: 'hover', serial, ...point };
    const gaveUp = this.gaveUp;
    if (gaveUp) {
      process.nextTick(() => this.answer(call, null, gaveUp));
      return serial;
    }
    this.queue.hover(call);
    this.send();
    return serial;
  }

  /**
   * Fails the calls not yet written, lets the one in flight be answered,
   * ends the helper's input and resolves once it has exited (SIGTERM, then
   * SIGKILL, after the grace periods). A second call returns the same promise.
   */
  close(): Promise<ExitInfo> {
    this.closing ??= this.shutDown();
    return this.closing;
  }

  /** `await using helper = startHelper(...)` closes the helper at the end of the block. */
  async [Symbol.asyncDispose](): Promise<void> {
    await this.close();
  }

  private async shutDown(): Promise<ExitInfo> {
    this.stopWatching?.();
    this.stopWatching = undefined;
    if (this.restartTimer) clearTimeout(this.restartTimer);
    this.restartTimer = undefined;
    this.failQueue(new HelperError('CLOSED', 'the helper client was closed before the call was sent'));
    let exit: ExitInfo = { code: null, signal: null };
    if (this.stopping) exit = await this.stopping.done;
    const proc = this.current;
    if (proc && !proc.ended) {
      // End of input: the helper answers what it has read, switches page
      // accessibility off where it switched it on, and exits 0. Node waits
      // for that even with the unref option.
      proc.keepAlive(true);
      const graceMs = this.settings.closeGraceMs;
      proc.endInput(graceMs, () => {
        this.fail(proc, new HelperError('CLOSED', `the helper did not exit within ${graceMs} ms of its input ending`));
      });
      exit = await proc.done;
    }
    this.current = undefined;
    return exit;
  }

  private launch(): void {
    let proc: HelperProcess;
    try {
      proc = new HelperProcess(this.settings.spawn, {
        line: (p, line) => this.onLine(p, line),
        fault: (p, error) => this.fail(p, error),
        end: (p, exit) => this.onEnd(p, exit),
      });
    } catch (error) {
      // Bad options throw at once: at startHelper, to its caller; on a
      // restart (pipes or processes running out), as a failed start.
      if (this.restarts === 0) throw error;
      const fault = spawnFailed(error);
      this.lastFault = fault;
      this.failQueue(notSent(fault));
      this.scheduleRestart(fault, { code: null, signal: null });
      return;
    }
    this.current = proc;
    if (proc.pid !== undefined) this.emitSafely('start', { pid: proc.pid, restarts: this.restarts });
    this.send();
  }

  // Writes the next call when nothing is in flight and a helper is there to take it.
  private send(): void {
    const proc = this.current;
    if (!proc || !proc.running) return;
    if (!proc.request) {
      const call = this.queue.next();
      if (call) {
        const id = this.nextId++;
        proc.write(id, call, requestLine(id, call.x, call.y, this.settings.ownPid, call.skip), this.settings.timeoutMs);
      }
    }
    proc.keepAlive(proc.request !== undefined || this.queue.size > 0);
  }

  private onLine(proc: HelperProcess, line: string): void {
    const reply = parseLine(line);
    if (reply instanceof HelperError) {
      this.fail(proc, reply);
      return;
    }
    // Only the request in flight can be answered; a reply with any other id
    // is dropped rather than paired with a call it does not belong to.
    if (!proc.request || reply.id !== proc.request.id) return;
    const { call } = proc.takeRequest()!;
    this.delayMs = this.settings.firstDelayMs; // the helper works: the next failure starts the back-off afresh
    this.lastFault = undefined;
    if (call) this.answer(call, reply.target);
    this.send();
  }

  /**
   * The one way a helper process fails, whatever the reason: it stalled,
   * wrote garbage, could not start, ended on its own, or would not end when
   * closed. Fails the call in flight with the reason and the calls waiting
   * as not sent, and stops the process. It restarts once it has ended.
   */
  private fail(proc: HelperProcess, error: HelperError): void {
    if (proc.fault) return;
    proc.fault = error;
    this.lastFault = error;
    if (proc === this.current && !this.closing) {
      this.current = undefined;
      this.stopping = proc;
    }
    const call = proc.takeRequest()?.call;
    if (call) this.answer(call, null, error);
    this.failQueue(notSent(error));
    proc.terminate(this.settings.killGraceMs);
  }

  private onEnd(proc: HelperProcess, exit: ExitInfo): void {
    if (!proc.fault) {
      // It ended on its own, not at our asking.
      const what = `the helper ${describeExit(exit)}`;
      this.fail(proc, this.closing ? new HelperError('CLOSED', `${what} while closing`) : new HelperError('HELPER_EXITED', what));
    }
    if (proc === this.stopping) this.stopping = undefined;
    if (proc === this.current) this.current = undefined;
    if (!this.closing) this.scheduleRestart(proc.fault!, exit);
  }

  private scheduleRestart(error: HelperError, exit: ExitInfo): void {
    if (this.restartTimer || this.current || this.gaveUp) return;
    const now = performance.now();
    this.failures = this.failures.filter((at) => now - at < this.settings.failureWindowMs);
    this.failures.push(now);
    if (this.failures.length >= this.settings.maxFailures) {
      const windowS = this.settings.failureWindowMs / 1000;
      this.gaveUp = new HelperError('GAVE_UP', `the helper failed ${this.failures.length} times within ${windowS} s, the last time: ${error.message}`, error);
      this.failQueue(this.gaveUp);
      this.emitSafely('giveup', { error: this.gaveUp, exit });
      return;
    }
    const wait = this.delayMs;
    this.delayMs = Math.min(this.delayMs * 2, this.settings.maxDelayMs);
    this.restartTimer = setTimeout(() => {
      this.restartTimer = undefined;
      if (this.closing) return;
      this.restarts += 1;
      this.launch();
    }, wait);
    if (this.settings.spawn.unref) this.restartTimer.unref();
    this.emitSafely('restart', { error, delayMs: wait, exit });
  }

  // A call whose caller stopped waiting: out of the queue, or, when already
  // written, left to the helper with nobody to answer. Its reply is dropped;
  // the next request waits for it, as the helper answers one at a time.
  private abandon(call: AtCall): void {
    if (this.queue.remove(call)) {
      this.current?.keepAlive(this.current.request !== undefined || this.queue.size > 0);
      return;
    }
    const request = this.current?.request;
    if (request?.call === call) request.call = undefined;
  }

  private answer(call: Call, target: Target | null, error?: HelperError): void {
    if (call.kind === 'at') {
      if (error) call.reject(error);
      else call.resolve(target);
      return;
    }
    const answer: HoverAnswer = { serial: call.serial, x: call.x, y: call.y, skip: call.skipList, target };
    if (error) answer.error = error;
    this.emitSafely('hover', answer);
  }

  private failQueue(error: HelperError): void {
    for (const call of this.queue.drain()) this.answer(call, null, error);
  }

  // A listener that throws cannot leave this client half way through a
  // step: the error surfaces as an uncaught exception on the next tick.
  private emitSafely<E extends keyof HelperEvents>(event: E, ...args: HelperEvents[E]): void {
    try {
      this.emit(event, ...args);
    } catch (error) {
      process.nextTick(() => {
        throw error;
      });
    }
  }
}

function parseLine(line: string) {
  const reply = parseReply(line);
  return reply ?? new HelperError('PROTOCOL', `the helper wrote a line that is not a reply: ${JSON.stringify(line.slice(0, 200))}`);
}

function describeExit(exit: ExitInfo): string {
  if (exit.signal) return `was killed by ${exit.signal}`;
  return `exited with status ${exit.code}`;
}

/** Starts the helper and returns its client. */
export function startHelper(options: HelperOptions): Helper {
  return new Helper(options);
}
