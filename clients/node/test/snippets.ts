// Runs the code blocks of the docs as a user would paste them: each in a
// function of its own with `require`, `process`, `console`, `__dirname` and
// the interval timers handed in, `electron` a stand-in, `@hitname/client`
// this package, and the helper a script that starts hitname-replay on a
// recorded desktop. What the block prints is kept for the test to check.
import { EventEmitter } from 'node:events';
import { chmodSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import * as path from 'node:path';
import { format } from 'node:util';
import * as vm from 'node:vm';

import { replay, sourceDir } from './support';

export interface Snippet {
  file: string;
  language: string;
  line: number;
  text: string;
}

/** The fenced blocks of a file (relative to the source folder), in order. */
export function snippets(file: string): Snippet[] {
  const text = readFileSync(path.join(sourceDir, file), 'utf8');
  return [...text.matchAll(/^```(\w*)\n([\s\S]*?)^```$/gm)].map((m) => ({
    file,
    language: m[1],
    line: text.slice(0, m.index).split('\n').length,
    text: m[2],
  }));
}

/** The one block of `file` in `language` that contains `marker`. */
export function snippet(file: string, language: string, marker: string): Snippet {
  const found = snippets(file).filter((s) => s.language === language && s.text.includes(marker));
  if (found.length !== 1) throw new Error(`${file}: ${found.length} ${language} blocks contain ${JSON.stringify(marker)}`);
  return found[0];
}

/** Every block run so far, as file:line. */
export const ran = new Set<string>();

/** An executable script at `file` that is hitname-replay on `desktop` (exec keeps the pid). */
export function replayScript(file: string, desktop: string): string {
  writeFileSync(file, `#!/bin/sh\nexec ${JSON.stringify(replay)} ${JSON.stringify(desktop)}\n`);
  chmodSync(file, 0o755);
  return file;
}

export interface Printed {
  stream: 'log' | 'warn' | 'error';
  args: unknown[];
  text: string;
}

/** What a block wrote with console.log, console.warn and console.error. */
export class Output {
  readonly printed: Printed[] = [];
  readonly console = {
    log: (...args: unknown[]) => this.add('log', args),
    warn: (...args: unknown[]) => this.add('warn', args),
    error: (...args: unknown[]) => this.add('error', args),
  };

  lines(stream: Printed['stream'] = 'log'): string[] {
    return this.printed.filter((p) => p.stream === stream).map((p) => p.text);
  }

  private add(stream: Printed['stream'], args: unknown[]): void {
    this.printed.push({ stream, args, text: format(...args) });
  }
}

export interface Sandbox {
  output: Output;
  /** Stands in for `process`: the block sees only these. */
  process?: Record<string, unknown>;
  electron?: unknown;
  dirname?: string;
  /** Names of the block's own bindings to hand back (read when asked). */
  expose?: string[];
}

const here = createRequire(__filename);
const client: unknown = here('../src/index');
const typescript = createRequire(path.join(sourceDir, 'clients/node/package.json'))('typescript') as typeof import('typescript');

const intervals = new Set<NodeJS.Timeout>();

/** Stops the intervals the blocks left running (a block of a long-lived app never stops its own). */
export function stopIntervals(): void {
  for (const timer of intervals) clearInterval(timer);
  intervals.clear();
}

/**
 * Runs the block; resolves with the exposed bindings and module.exports
 * once its top level (awaits included) is done. ES module syntax and
 * TypeScript are compiled to CommonJS first, as a bundler or tsc would.
 */
export async function run(block: Snippet, sandbox: Sandbox, text = block.text): Promise<Record<string, unknown>> {
  ran.add(`${block.file}:${block.line}`);
  let source = text;
  if (block.language === 'ts' || /^import /m.test(source)) {
    source = typescript.transpileModule(source, {
      compilerOptions: { target: typescript.ScriptTarget.ES2022, module: typescript.ModuleKind.CommonJS },
    }).outputText;
  }
  const requireShim = (id: string): unknown => {
    if (id === 'electron') {
      if (sandbox.electron === undefined) throw new Error('this block has no Electron');
      return sandbox.electron;
    }
    if (id === '@hitname/client') return client;
    return here(id);
  };
  const module = { exports: {} as Record<string, unknown> };
  // Getters, so that a binding the block assigns later (a listener's) is seen as it is then.
  const expose = (sandbox.expose ?? []).map((name) => `get ${name}() { return typeof ${name} === 'undefined' ? undefined : ${name}; }`).join(', ');
  const wrapped = `(async function (require, process, console, __dirname, setInterval, clearInterval, module, exports) {${source}\n;return { ${expose} };\n})`;
  const fn = new vm.Script(wrapped, { filename: path.join(sourceDir, block.file), lineOffset: block.line }).runInThisContext() as (
    ...args: unknown[]
  ) => Promise<Record<string, unknown>>;
  const trackedSetInterval = (action: () => void, ms: number) => {
    const timer = setInterval(action, ms);
    intervals.add(timer);
    return timer;
  };
  const trackedClearInterval = (timer: NodeJS.Timeout) => {
    clearInterval(timer);
    intervals.delete(timer);
  };
  const bindings = await fn(
    requireShim,
    sandbox.process ?? process,
    sandbox.output.console,
    sandbox.dirname ?? sourceDir,
    trackedSetInterval,
    trackedClearInterval,
    module,
    module.exports,
  );
  return Object.assign(bindings, { exports: module.exports });
}

export interface Point {
  x: number;
  y: number;
}

/**
 * Electron's main-process modules as the blocks use them. The pointer
 * rests on each of `points` until `answered` says its answer was printed,
 * then moves on to the next; the last one stays.
 */
export function fakeElectron(options: {
  packaged: boolean;
  points: Point[];
  answered: (point: Point) => boolean;
  dipScale?: number;
  /** Starts the forked module's code, with its end of the channel. */
  onFork?: (modulePath: string, parentPort: EventEmitter & { postMessage: (message: unknown) => void }) => void;
}) {
  const events = new EventEmitter();
  let index = 0;
  const failures: unknown[] = [];
  const trustPrompts: boolean[] = [];
  let ended: (how: string) => void = () => {};
  const end = new Promise<string>((resolve) => (ended = resolve));
  const forks: { modulePath: string; child: EventEmitter & { postMessage: (message: unknown) => void }; parentPort: EventEmitter & { postMessage: (message: unknown) => void } }[] = [];
  const scale = options.dipScale ?? 1;

  const electron = {
    app: {
      isPackaged: options.packaged,
      // A throw in the ready handler is what Electron reports as a main-process error.
      whenReady: () => ({
        then(onReady: () => unknown) {
          const done = Promise.resolve().then(onReady);
          done.catch((error: unknown) => failures.push(error));
          return done;
        },
      }),
      on: (event: string, listener: (...args: unknown[]) => void) => events.on(event, listener),
      quit: () => ended('quit'),
      exit: (code: number) => ended(`exit ${code}`),
    },
    screen: {
      getCursorScreenPoint: (): Point => {
        const current = options.points[index];
        if (index + 1 < options.points.length && options.answered({ x: current.x * scale, y: current.y * scale })) index += 1;
        return { ...options.points[index] };
      },
      dipToScreenPoint: (point: Point): Point => ({ x: point.x * scale, y: point.y * scale }),
    },
    systemPreferences: {
      isTrustedAccessibilityClient: (prompt: boolean) => {
        trustPrompts.push(prompt);
        return false;
      },
    },
    utilityProcess: {
      fork: (modulePath: string) => {
        const child = Object.assign(new EventEmitter(), {
          postMessage: (message: unknown) => setImmediate(() => parentPort.emit('message', { data: message })),
        });
        const parentPort = Object.assign(new EventEmitter(), {
          postMessage: (message: unknown) => setImmediate(() => child.emit('message', message)),
        });
        forks.push({ modulePath, child, parentPort });
        options.onFork?.(modulePath, parentPort);
        return child;
      },
    },
  };

  return {
    electron,
    failures,
    trustPrompts,
    forks,
    /** Quits the app as Electron does: 'will-quit' with an event whose default may be prevented. */
    async quit(): Promise<{ prevented: boolean; how: string }> {
      let prevented = false;
      events.emit('will-quit', { preventDefault: () => (prevented = true) });
      return { prevented, how: prevented ? await end : 'quit' };
    },
  };
}
