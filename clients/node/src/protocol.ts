// The helper's line protocol, parent side: request lines that the helper is
// certain to answer, and reply lines checked before they are trusted.
//
// The helper drops a malformed request line without a reply. A client that
// let such a line through would wait for an answer that never comes, so
// everything is checked here, before writing, and refused with a TypeError
// or RangeError instead.

/** What the helper says about the element at a point. `app` is always there. */
export interface Target {
  app: string;
  window?: string;
  name?: string;
  role?: string;
  context?: string;
}

/** A window number to look through: a safe integer or a bigint, signed 64-bit. */
export type WindowNumber = number | bigint;

export interface Reply {
  id: number;
  target: Target | null;
}

const int64Min = -(2n ** 63n);
const int64Max = 2n ** 63n - 1n;
const int32Min = -(2 ** 31);
const int32Max = 2 ** 31 - 1;

/**
 * The longest `skip` field sent. The helper keeps the first 65,536 bytes of a
 * line and drops the rest; the other fields and the separators take at most
 * 84 of them (an id of 20 characters, two coordinates of 24, a pid of 11,
 * four spaces and the line feed).
 */
export const maxSkipFieldBytes = 65_536 - 128;

/** Throws unless `value` is a finite number (the helper reads it with strtod). */
export function checkCoordinate(name: string, value: unknown): asserts value is number {
  if (typeof value !== 'number') throw new TypeError(`${name} must be a number, got ${typeof value}`);
  if (!Number.isFinite(value)) throw new RangeError(`${name} must be finite, got ${value}`);
}

/** Throws unless `value` is an integer in the signed 32-bit range. */
export function checkPid(value: unknown): asserts value is number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < int32Min || value > int32Max) {
    throw new RangeError(`ownPid must be an integer in the signed 32-bit range, got ${String(value)}`);
  }
}

/**
 * The `skip` field for a list of window numbers: "" for none, else the
 * numbers in decimal joined by commas. Throws on anything that is not an
 * iterable of integers in the signed 64-bit range, rather than let the helper
 * silently leave a piece out.
 */
export function skipField(skip: unknown): string {
  if (skip === undefined || skip === null) return '';
  if (typeof skip !== 'object' || typeof (skip as Iterable<unknown>)[Symbol.iterator] !== 'function') {
    throw new TypeError('skip must be an iterable of window numbers');
  }
  const pieces: string[] = [];
  for (const n of skip as Iterable<unknown>) {
    if (typeof n === 'number') {
      if (!Number.isSafeInteger(n)) throw new RangeError(`skip entries must be safe integers, got ${n}`);
      pieces.push(String(n));
    } else if (typeof n === 'bigint') {
      if (n < int64Min || n > int64Max) throw new RangeError(`skip entry ${n} is outside the signed 64-bit range`);
      pieces.push(n.toString());
    } else {
      throw new TypeError(`skip entries must be numbers or bigints, got ${typeof n}`);
    }
  }
  const field = pieces.join(',');
  // A longer list would be cut by the helper and its tail ignored unseen.
  if (field.length > maxSkipFieldBytes)
    throw new RangeError(`skip lists at most ${maxSkipFieldBytes} bytes of window numbers, got ${field.length}`);
  return field;
}

/**
 * One request line, LF included. The numbers are already checked; JavaScript's
 * shortest round-trip form ("512.5", "1e+21", "5e-7") is what strtod reads
 * back to the same double, and -0 prints as "0".
 */
export function requestLine(id: number, x: number, y: number, ownPid: number, skip: string): string {
  const fields = `${id} ${x} ${y} ${ownPid}`;
  return (skip === '' ? fields : `${fields} ${skip}`) + '\n';
}

/**
 * A reply line as the helper writes it, or undefined when the line is not one:
 * a JSON object whose `id` is a safe integer and whose `target` is null or an
 * object with a string `app` and, where present, string `window`, `name`,
 * `role` and `context`.
 */
export function parseReply(line: string): Reply | undefined {
  let value: unknown;
  try {
    value = JSON.parse(line);
  } catch {
    return undefined;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const { id, target } = value as { id?: unknown; target?: unknown };
  if (typeof id !== 'number' || !Number.isSafeInteger(id)) return undefined;
  if (target === null) return { id, target: null };
  if (typeof target !== 'object' || target === undefined || Array.isArray(target)) return undefined;
  const fields = target as Record<string, unknown>;
  if (typeof fields.app !== 'string') return undefined;
  const described: Target = { app: fields.app };
  for (const key of targetKeys) {
    const text = fields[key];
    if (text === undefined) continue;
    if (typeof text !== 'string') return undefined;
    described[key] = text;
  }
  return { id, target: described };
}

// The keys a target may carry besides `app`; others are not copied.
const targetKeys = ['window', 'name', 'role', 'context'] as const;
