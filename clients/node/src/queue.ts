// The calls waiting for their turn: `at` calls in the order they were made,
// and among them at most one hover point, the newest.
import type { Target, WindowNumber } from './protocol';

export interface Point {
  x: number;
  y: number;
  /** The skip field as written. */
  skip: string;
  /** The window numbers as given, for the hover answer. */
  skipList: readonly WindowNumber[];
}

export interface AtCall extends Point {
  kind: 'at';
  /** Settled: answered, failed, timed out or abandoned. Later outcomes are ignored. */
  settled: boolean;
  resolve(target: Target | null): void;
  reject(error: unknown): void;
}

export interface HoverCall extends Point {
  kind: 'hover';
  serial: number;
}

export type Call = AtCall | HoverCall;

export class CallQueue {
  private calls: Call[] = [];
  private waitingHover: HoverCall | undefined;

  get size(): number {
    return this.calls.length;
  }

  push(call: AtCall): void {
    this.calls.push(call);
  }

  /**
   * A newer hover point takes the waiting one's place in the queue: that
   * one is never asked about and never answered.
   */
  hover(call: HoverCall): void {
    const index = this.waitingHover ? this.calls.indexOf(this.waitingHover) : -1;
    if (index >= 0) this.calls[index] = call;
    else this.calls.push(call);
    this.waitingHover = call;
  }

  /** Takes out a call whose caller stopped waiting; false when it is not queued. */
  remove(call: AtCall): boolean {
    const index = this.calls.indexOf(call);
    if (index < 0) return false;
    this.calls.splice(index, 1);
    return true;
  }

  /** The next call to write. */
  next(): Call | undefined {
    const call = this.calls.shift();
    if (call === this.waitingHover) this.waitingHover = undefined;
    return call;
  }

  /** Takes out every call. */
  drain(): Call[] {
    this.waitingHover = undefined;
    return this.calls.splice(0);
  }
}
