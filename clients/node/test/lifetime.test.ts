// What the client keeps of a call once it is over: nothing. A helper lives
// as long as its parent and may answer millions of calls; an AbortSignal
// may be shared by any number of calls and clients.
import { strict as assert } from 'node:assert';
import { execFile } from 'node:child_process';
import { getEventListeners } from 'node:events';
import * as path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { HelperError, startHelper, type Helper } from '../src/index';

const fakeHelper = path.join(__dirname, 'fake-helper.js');
const plain = () => startHelper({ path: process.execPath, args: [fakeHelper, 'plain'] });

test('the heap does not grow with the number of calls', async () => {
  // About 160 bytes kept per call would be 16 MB here; a few MB of slack
  // leave room for what V8 keeps of its own.
  const { stdout } = await promisify(execFile)(process.execPath, ['--expose-gc', path.join(__dirname, 'heap-fixture.js'), '100000'], {
    timeout: 120_000,
  });
  const growth = Number(stdout);
  assert.ok(Number.isFinite(growth), `the fixture printed ${JSON.stringify(stdout)}`);
  assert.ok(growth < 4 * 1024 * 1024, `the heap grew by ${(growth / 1024 / 1024).toFixed(1)} MB over 100,000 calls`);
});

test('calls and clients sharing one AbortSignal leave no listener on it and raise no warning', async () => {
  const warnings: Error[] = [];
  const onWarning = (warning: Error) => warnings.push(warning);
  process.on('warning', onWarning);
  const reason = new Error('the pointer left');
  // [name, how the 50 queued calls end, what each call settles with]
  const cases: [string, (helper: Helper, controller: AbortController) => void, (result: PromiseSettledResult<unknown>, i: number) => void][] = [
    ['answered', () => {}, (result, i) => assert.deepEqual(result, { status: 'fulfilled', value: { app: 'Fake', name: `${i} 0` } })],
    ['aborted', (_, controller) => controller.abort(reason), (result) => assert.deepEqual(result, { status: 'rejected', reason })],
    ['closed', (helper) => void helper.close(), (result, i) => {
      // The call in flight is answered; the rest were never sent.
      if (i === 0) assert.equal(result.status, 'fulfilled');
      else assert.equal(result.status === 'rejected' && (result.reason as HelperError).code, 'CLOSED');
    }],
  ];
  try {
    for (const [name, end, check] of cases) {
      const helper = plain();
      const controller = new AbortController();
      const { signal } = controller;
      try {
        const settled = Promise.allSettled(Array.from({ length: 50 }, (_, i) => helper.at(i, 0, { signal })));
        assert.ok(getEventListeners(signal, 'abort').length <= 1, `${name}: ${getEventListeners(signal, 'abort').length} listeners while the calls wait`);
        end(helper, controller);
        const results = await settled;
        results.forEach((result, i) => check(result, i));
        assert.deepEqual(getEventListeners(signal, 'abort'), [], name);
      } finally {
        await helper.close();
      }
    }

    // Clients closed by one signal, as by an app's shutdown.
    const controller = new AbortController();
    const { signal } = controller;
    const helpers = Array.from({ length: 12 }, () => startHelper({ path: process.execPath, args: [fakeHelper, 'plain'], signal }));
    assert.ok(getEventListeners(signal, 'abort').length <= 1);
    await Promise.all(helpers.map((helper, i) => helper.at(i, 1)));
    controller.abort();
    for (const helper of helpers) assert.deepEqual(await helper.close(), { code: 0, signal: null });
    assert.deepEqual(getEventListeners(signal, 'abort'), []);
    // A client closed before its signal aborts lets go of it too.
    const kept = new AbortController();
    await startHelper({ path: process.execPath, args: [fakeHelper, 'plain'], signal: kept.signal }).close();
    assert.deepEqual(getEventListeners(kept.signal, 'abort'), []);

    // Warnings are emitted on the next tick.
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(warnings.map((warning) => `${warning.name}: ${warning.message}`), []);
  } finally {
    process.off('warning', onWarning);
  }
});
