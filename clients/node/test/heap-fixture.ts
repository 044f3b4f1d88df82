// A parent that keeps one helper (test/fake-helper.ts) for CALLS calls, in
// batches of queued calls of every kind: plain, with a deadline, with a
// signal they all share, aborted, timed out, and a hover point among them.
// Prints the heap's growth over them in bytes, each end measured after a
// full collection.
//   node --expose-gc heap-fixture.js CALLS
import * as path from 'node:path';

import { startHelper } from '../src/index';

const calls = Number(process.argv[2]);
const batch = 1000;
const collect = (globalThis as { gc?: () => void }).gc;
if (!collect) throw new Error('run with --expose-gc');

const helper = startHelper({ path: process.execPath, args: [path.join(__dirname, 'fake-helper.js'), 'plain'] });
const shared = new AbortController();

async function run(count: number): Promise<void> {
  for (let done = 0; done < count; done += batch) {
    const pending: Promise<unknown>[] = [];
    for (let i = 0; i < batch; i += 1) {
      const x = done + i;
      if (i === 0) {
        const own = new AbortController();
        pending.push(helper.at(x, 0, { signal: own.signal }).catch(() => null));
        own.abort();
      } else if (i === 1) {
        pending.push(helper.at(x, 0, { timeoutMs: 0 }).catch(() => null));
      } else if (i % 3 === 0) {
        pending.push(helper.at(x, 0, { timeoutMs: 60_000 }));
      } else if (i % 3 === 1) {
        pending.push(helper.at(x, 0, { signal: shared.signal }));
      } else {
        pending.push(helper.at(x, 0));
      }
      if (i === batch / 2) helper.hover(x, 1);
    }
    await Promise.all(pending);
  }
}

async function heapAfterCollecting(): Promise<number> {
  // Twice, with a turn of the event loop between, so that what a settled
  // promise's reactions still held is gone as well.
  for (let i = 0; i < 2; i += 1) {
    await new Promise((resolve) => setImmediate(resolve));
    collect!();
  }
  return process.memoryUsage().heapUsed;
}

void (async () => {
  await run(2 * batch); // warm up: compiled code and grown buffers are not growth
  const before = await heapAfterCollecting();
  await run(calls);
  const after = await heapAfterCollecting();
  await helper.close();
  process.stdout.write(`${after - before}\n`);
})();
