// Shared by the tests: where hitname-replay and the examples are, a helper
// started with one trace file per process, and small waits.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import * as path from 'node:path';

import type { Helper, Target } from '../src/index';

export const replay = process.env.HITNAME_REPLAY ?? '';
if (replay === '') throw new Error('HITNAME_REPLAY must name the hitname-replay program');
export const sourceDir = process.env.HITNAME_SOURCE_DIR ?? path.resolve(__dirname, '../../../..');
export const desktop = path.join(sourceDir, 'examples/desktop.json');

const scratches: string[] = [];
process.on('exit', () => {
  for (const dir of scratches) rmSync(dir, { recursive: true, force: true });
});

/** A fresh folder under the system's temporary folder, removed when the tests end. */
export function scratch(): string {
  const dir = mkdtempSync(path.join(tmpdir(), 'hitname-node-'));
  scratches.push(dir);
  return dir;
}

/**
 * hitname-replay on the example desktop with `--trace BASE.<pid>`: every
 * process a restart starts writes its own trace instead of truncating its
 * predecessor's. `exec` keeps the pid the client sees.
 */
export function tracedReplay(dir: string, desktopPath = desktop) {
  const base = path.join(dir, 'trace');
  return {
    path: '/bin/sh',
    args: ['-c', 'exec "$0" --trace "$1.$$" "$2"', replay, base, desktopPath],
    traceOf(pid: number): Record<string, unknown>[] {
      const file = `${base}.${pid}`;
      if (!existsSync(file)) return [];
      // Only whole lines: the helper may be writing the next one right now.
      const text = readFileSync(file, 'utf8');
      return text
        .slice(0, text.lastIndexOf('\n') + 1)
        .split('\n')
        .filter((line) => line !== '')
        .map((line) => JSON.parse(line) as Record<string, unknown>);
    },
  };
}

/** The page-accessibility switches a trace records, as "attribute=value" per element. */
export function pageSwitches(trace: Record<string, unknown>[]): string[] {
  return trace
    .filter((call) => call.op === 'AXUIElementSetAttributeValue')
    .map((call) => `${call.element} ${call.attribute}=${call.value}`);
}

export function once<T>(helper: Helper, event: 'hover' | 'restart' | 'start'): Promise<T> {
  return new Promise((resolve) => {
    const listener = (value: T) => {
      helper.off(event, listener as never);
      resolve(value);
    };
    helper.on(event, listener as never);
  });
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function waitUntil(what: string, condition: () => boolean, timeoutMs = 10000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

export interface Point {
  x: number;
  y: number;
  skip?: number[];
  target: Target | null;
}

const quillpad = { app: 'Quillpad', window: 'Meeting notes.txt' };
const voyager = { app: 'Voyager', window: 'Launch day recap – Example News' };
const browsy = { app: 'Browsy', window: 'Browsy – Welcome' };

/** Points of examples/desktop.json with what the helper says about each. */
export const points: Point[] = [
  { x: 32, y: 52, target: { ...quillpad, name: 'Bold', role: 'button', context: 'toolbar "Formatting"' } },
  { x: 200, y: 111, target: { ...quillpad, name: 'Subject', role: 'textbox', context: 'group "Message header"' } },
  { x: 200, y: 141, target: { ...quillpad, name: 'Password', role: 'password field', context: 'group "Message header"' } },
  { x: 60, y: 208, target: { ...quillpad, name: 'Budget 2027.txt', role: 'text', context: 'list "Recent documents"' } },
  { x: 700, y: 12, target: null },
  { x: 900, y: 200, target: { ...voyager, name: 'Launch day recap', role: 'text', context: 'page "Launch day recap – Example News"' } },
  { x: 900, y: 305, skip: [4711], target: { ...voyager, name: 'Email address', role: 'textbox', context: 'group "Newsletter sign-up"' } },
  { x: 700, y: 300, skip: [4711, 90], target: { ...voyager, name: 'Launch day recap – Example News', role: 'page' } },
  { x: 1300, y: 800, target: null }, // the parent's own panel, when ownPid is 612
  { x: 250, y: 720, target: { ...browsy, name: 'Welcome to Browsy', role: 'heading', context: 'page "Welcome"' } },
  { x: 60, y: 855, target: { ...browsy, name: 'Sign in', role: 'button', context: 'page "Welcome"' } },
  { x: 22, y: 667, target: { ...browsy, name: 'Reload', role: 'button', context: 'toolbar "Navigation"' } },
];

/** The recorded parent's pid: its panel at (1300, 800) has no target. */
export const parentPid = 612;
