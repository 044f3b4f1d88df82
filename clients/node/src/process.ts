// One started helper process: its pipes, the request written to it and not
// yet answered, and the signals that stop it. The client makes one for each
// start and never reuses it, so a late line from a process being stopped can
// never reach a call that belongs to its successor.
import { spawn, type ChildProcess } from 'node:child_process';

import { HelperError } from './errors';
import type { Call } from './queue';

/** How a helper process ended (both null when it never started). */
export interface ExitInfo {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export interface SpawnSettings {
  path: string;
  args: string[];
  env: NodeJS.ProcessEnv | undefined;
  cwd: string | undefined;
  stderr: 'inherit' | 'ignore';
  detached: boolean;
  /** Timers of an unreferenced client never keep Node running. */
  unref: boolean;
}

/** What the client learns from a process. Each is called at most once per process, but `line`. */
export interface ProcessHandlers {
  line(process: HelperProcess, line: string): void;
  /** The process misbehaved (stalled, wrote garbage, could not start). */
  fault(process: HelperProcess, error: HelperError): void;
  end(process: HelperProcess, exit: ExitInfo): void;
}

/** A request written to the helper. `call` is dropped when its caller stops waiting. */
export interface Request {
  id: number;
  call: Call | undefined;
  timer: NodeJS.Timeout;
}

// A reply line longer than this is taken as a helper gone wrong. Replies are
// short texts cut to a few hundred characters, but one character may carry
// many combining marks, so the bound is generous.
const maxReplyLength = 16 * 1024 * 1024;

// Helpers still running when the parent exits get SIGTERM from this one
// handler: the 'exit' event allows only synchronous work, and kill(2) is.
// SIGCONT too, so that a helper stopped at that moment acts on it.
const live = new Set<HelperProcess>();
let exitHandlerInstalled = false;

function installExitHandler(): void {
  if (exitHandlerInstalled) return;
  exitHandlerInstalled = true;
  process.on('exit', () => {
    for (const helper of live) {
      helper.signal('SIGTERM');
      helper.signal('SIGCONT');
    }
  });
}

export function spawnFailed(error: unknown): HelperError {
  const why = error instanceof Error ? error.message : String(error);
  return new HelperError('SPAWN_FAILED', `the helper could not be started: ${why}`, error);
}

export class HelperProcess {
  readonly pid: number | undefined;
  /** Resolves once the process has ended and its output has been read. */
  readonly done: Promise<ExitInfo>;
  /** Why the process is being stopped or why it ended; set once. */
  fault: HelperError | undefined;
  ended = false;
  exit: ExitInfo = { code: null, signal: null };
  /** The request written and not yet answered: one at a time. */
  request: Request | undefined;

  private readonly child: ChildProcess;
  private pending = ''; // output after the last LF
  // The timers still to fire, cleared when the process ends. A timer leaves
  // the set when it fires or is cleared: the process may live for millions
  // of requests, each with a timer of its own.
  private readonly timers = new Set<NodeJS.Timeout>();
  private finish!: (exit: ExitInfo) => void;

  /** Starts the program. Throws when Node refuses the options outright. */
  constructor(
    private readonly settings: SpawnSettings,
    private readonly handlers: ProcessHandlers,
  ) {
    this.child = spawn(settings.path, settings.args, {
      env: settings.env,
      cwd: settings.cwd,
      stdio: ['pipe', 'pipe', settings.stderr],
      // A session of its own, so that a terminal's Ctrl-C, which ends the
      // parent's whole process group, does not kill the helper before its
      // sweep: it sees its input end when the parent goes, and sweeps then.
      detached: settings.detached,
    });
    this.pid = this.child.pid;
    this.done = new Promise<ExitInfo>((resolve) => (this.finish = resolve));
    live.add(this);
    installExitHandler();

    const { stdout, stdin } = this.child;
    stdout!.setEncoding('utf8');
    stdout!.on('data', (text: string) => this.onOutput(text));
    stdout!.on('error', () => {});
    // Writes to a helper that has gone fail with EPIPE; its exit tells the rest.
    stdin!.on('error', () => {});
    this.child.on('error', (error: Error) => {
      // Spawning failed (no such program, no permission): no exit will come.
      if (this.pid !== undefined) return;
      this.handlers.fault(this, spawnFailed(error));
      this.end({ code: null, signal: null });
    });
    this.child.on('exit', (code, name) => {
      this.exit = { code, signal: name };
      // 'close' follows once the helper's output has been read to its end,
      // so that a reply written just before exiting is still taken. A
      // descendant holding the pipe open must not hold that up for long.
      this.later(() => this.end(this.exit), 1000);
    });
    this.child.on('close', () => this.end(this.exit));
  }

  /** Started, not stopped, not ended: requests may be written. */
  get running(): boolean {
    return this.pid !== undefined && this.fault === undefined && !this.ended;
  }

  /** Writes a request; without its reply after `timeoutMs` the process counts as stalled. */
  write(id: number, call: Call, line: string, timeoutMs: number): void {
    const timer = this.later(() => {
      this.handlers.fault(this, new HelperError('TIMEOUT', `the helper gave no reply within ${timeoutMs} ms`));
    }, timeoutMs);
    this.request = { id, call, timer };
    this.child.stdin!.write(line);
  }

  /** Takes the request in flight off the process (answered, or failed with it). */
  takeRequest(): Request | undefined {
    const request = this.request;
    if (request) this.cancel(request.timer);
    this.request = undefined;
    return request;
  }

  /**
   * SIGTERM lets the helper sweep; SIGCONT lets a stopped one act on it (a
   * stopped process keeps SIGTERM pending). SIGKILL when the grace runs out.
   */
  terminate(killGraceMs: number): void {
    this.signal('SIGTERM');
    this.signal('SIGCONT');
    this.later(() => this.signal('SIGKILL'), killGraceMs);
  }

  /** Ends the helper's input: it answers what it has read, sweeps and exits. */
  endInput(graceMs: number, onGraceOver: () => void): void {
    this.child.stdin!.end();
    this.later(() => {
      if (!this.ended) onGraceOver();
    }, graceMs);
  }

  /** Whether this process keeps Node running (it always does without the `unref` option). */
  keepAlive(keep: boolean): void {
    if (this.ended || !this.settings.unref) return;
    for (const handle of [this.child, this.child.stdout, this.child.stdin] as const) {
      const refable = handle as { ref?: () => void; unref?: () => void } | null;
      if (keep) refable?.ref?.();
      else refable?.unref?.();
    }
  }

  signal(name: NodeJS.Signals): void {
    if (this.ended || this.pid === undefined) return;
    try {
      process.kill(this.pid, name);
    } catch {
      // Already gone (ESRCH): its exit is on its way.
    }
  }

  private later(action: () => void, ms: number): NodeJS.Timeout {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      action();
    }, ms);
    if (this.settings.unref) timer.unref();
    this.timers.add(timer);
    return timer;
  }

  private cancel(timer: NodeJS.Timeout): void {
    clearTimeout(timer);
    this.timers.delete(timer);
  }

  private onOutput(text: string): void {
    if (this.fault || this.ended) return;
    this.pending += text;
    let newline: number;
    while ((newline = this.pending.indexOf('\n')) >= 0) {
      const line = this.pending.slice(0, newline);
      this.pending = this.pending.slice(newline + 1);
      this.handlers.line(this, line);
      if (this.fault || this.ended) return;
    }
    if (this.pending.length > maxReplyLength) {
      this.handlers.fault(this, new HelperError('PROTOCOL', `the helper wrote more than ${maxReplyLength} characters without a line end`));
    }
  }

  private end(exit: ExitInfo): void {
    if (this.ended) return;
    this.ended = true;
    this.exit = exit;
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    live.delete(this);
    this.child.stdout?.destroy();
    this.child.stdin?.destroy();
    this.handlers.end(this, exit);
    this.finish(exit);
  }
}
