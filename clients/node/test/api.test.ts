// What Node developers reach for by habit, against hitname-replay on
// examples/desktop.json: cancellation with AbortSignal, a timeout per call,
// the EventEmitter and its node:events helpers, `await using`, and `unref`.
import { strict as assert } from 'node:assert';
import { execFile } from 'node:child_process';
import { EventEmitter, on, once } from 'node:events';
import * as path from 'node:path';
import { test } from 'node:test';

import { HelperError, startHelper, type Helper, type HoverAnswer, type RestartInfo, type StartInfo } from '../src/index';
import { desktop, pageSwitches, parentPid, points, replay, scratch, tracedReplay, waitUntil } from './support';

const bold = points[0];
// Browsy's page takes two re-queries of 200 ms to appear on the first
// request into it: a request that stays in flight for a while.
const browsyPage = points.find((p) => p.target?.name === 'Welcome to Browsy')!;
const switchedOnAndOff = ['app:944 AXManualAccessibility=true', 'app:944 AXManualAccessibility=false'];

test('an aborted or timed-out call fails alone: the helper is not restarted and pairing holds', async () => {
  const reason = new Error('the pointer left');
  const isReason = (error: unknown) => assert.equal(error, reason);
  // Each case on a fresh helper, whose first request into Browsy's page waits.
  const cases: [string, (helper: Helper, signal: AbortSignal) => Promise<unknown>, (error: unknown) => void][] = [
    ['abort in flight', (helper, signal) => helper.at(browsyPage.x, browsyPage.y, { signal }), isReason],
    ['abort queued', (helper, signal) => (void helper.at(browsyPage.x, browsyPage.y), helper.at(bold.x, bold.y, { signal })), isReason],
    ['timeout in flight', (helper) => helper.at(browsyPage.x, browsyPage.y, { timeoutMs: 30 }), (error) => {
      assert.ok(error instanceof HelperError);
      assert.equal(error.code, 'TIMEOUT');
      assert.match(error.message, /within 30 ms/);
    }],
    ['timeout queued', (helper) => (void helper.at(browsyPage.x, browsyPage.y), helper.at(bold.x, bold.y, { timeoutMs: 30 })), (error) => {
      assert.equal((error as HelperError).code, 'TIMEOUT');
    }],
  ];
  for (const [name, call, check] of cases) {
    const helper = startHelper({ path: replay, args: [desktop], ownPid: parentPid });
    const restarts: RestartInfo[] = [];
    helper.on('restart', (info) => restarts.push(info));
    const pid = helper.pid;
    try {
      const controller = new AbortController();
      const began = Date.now();
      const pending = call(helper, controller.signal);
      setTimeout(() => controller.abort(reason), 30);
      await assert.rejects(pending, (error) => (check(error), true), name);
      assert.ok(Date.now() - began < 300, `${name}: failed at once, not after the page wait`);
      // The abandoned request's reply comes and is dropped; every later call gets its own answer.
      const answers = await Promise.all(points.map((p) => helper.at(p.x, p.y, { skip: p.skip })));
      assert.deepEqual(answers, points.map((p) => p.target), name);
      assert.equal(helper.pid, pid, name);
      assert.deepEqual(restarts, [], name);
    } finally {
      await helper.close();
    }
  }
});

test('a call refuses an aborted signal, a malformed signal, a malformed timeout and an overlong skip list before anything is sent', async () => {
  const helper = startHelper({ path: replay, args: [desktop] });
  try {
    const reason = new Error('gone');
    await assert.rejects(helper.at(bold.x, bold.y, { signal: AbortSignal.abort(reason) }), (error) => error === reason);
    await assert.rejects(helper.at(bold.x, bold.y, { signal: {} as AbortSignal }), TypeError);
    await assert.rejects(helper.at(bold.x, bold.y, { timeoutMs: -1 }), RangeError);
    // A skip list longer than the helper keeps of a line would lose its tail unseen.
    const longSkip = Array.from({ length: 6000 }, (_, i) => 1_000_000_000 + i);
    await assert.rejects(helper.at(bold.x, bold.y, { skip: longSkip }), RangeError);
    assert.deepEqual(await helper.at(bold.x, bold.y, { skip: longSkip.slice(0, 5900) }), bold.target);
    assert.deepEqual(await helper.at(bold.x, bold.y), bold.target);
  } finally {
    await helper.close();
  }
});

test('a stalled helper still times out and is replaced when the call has a longer timeout of its own', async () => {
  const helper = startHelper({ path: replay, args: [desktop], timeoutMs: 300, restartDelayMs: 10 });
  try {
    process.kill(helper.pid!, 'SIGSTOP');
    const restarted = once(helper, 'restart');
    await assert.rejects(helper.at(bold.x, bold.y, { timeoutMs: 5000 }), { code: 'TIMEOUT', message: /gave no reply within 300 ms/ });
    await restarted;
  } finally {
    await helper.close();
  }
});

test('aborting the signal given to startHelper closes the helper, which sweeps', async () => {
  const traced = tracedReplay(scratch());
  const controller = new AbortController();
  const helper = startHelper({ ...traced, signal: controller.signal });
  const pid = helper.pid!;
  assert.deepEqual(await helper.at(browsyPage.x, browsyPage.y), browsyPage.target);
  const queued = helper.at(bold.x, bold.y);
  const inFlight = helper.at(browsyPage.x, browsyPage.y);
  controller.abort();
  await assert.rejects(inFlight.then(() => queued), { code: 'CLOSED' });
  assert.deepEqual(await helper.close(), { code: 0, signal: null });
  assert.deepEqual(pageSwitches(traced.traceOf(pid)), switchedOnAndOff);

  // Aborted before the start: nothing is started.
  const never = startHelper({ path: replay, args: [desktop], signal: AbortSignal.abort() });
  assert.equal(never.pid, undefined);
  await assert.rejects(never.at(bold.x, bold.y), { code: 'CLOSED' });
  assert.deepEqual(await never.close(), { code: null, signal: null });
});

test('the client is an EventEmitter: once, on, async iteration and typed listeners', async () => {
  const helper = startHelper({ path: replay, args: [desktop], restartDelayMs: 10 });
  try {
    assert.ok(helper instanceof EventEmitter);
    const hovers = on(helper, 'hover');
    for (const p of points.slice(0, 3)) {
      helper.hover(p.x, p.y, { skip: p.skip });
      const [answer] = (await hovers.next()).value as [HoverAnswer];
      assert.deepEqual(answer.target, p.target);
    }
    await hovers.return!();
    assert.equal(helper.listenerCount('hover'), 0);

    const seen: string[] = [];
    helper.once('start', () => seen.push('once'));
    helper.prependListener('start', () => seen.push('first'));
    const first = helper.pid!;
    const restarted = once(helper, 'restart');
    const started = once(helper, 'start');
    process.kill(first, 'SIGKILL');
    const [restart] = (await restarted) as [RestartInfo];
    assert.equal(restart.error.code, 'HELPER_EXITED');
    const [start] = (await started) as [StartInfo];
    assert.deepEqual(start, { pid: helper.pid, restarts: 1 });
    assert.deepEqual(seen, ['first', 'once']);
    assert.equal(helper.listenerCount('start'), 1);
  } finally {
    await helper.close();
  }
});

test('await using closes the helper at the end of the block, and it sweeps', async () => {
  const traced = tracedReplay(scratch());
  let pid = 0;
  let client;
  {
    await using helper = startHelper(traced);
    client = helper;
    pid = helper.pid!;
    assert.deepEqual(await helper.at(browsyPage.x, browsyPage.y), browsyPage.target);
  }
  assert.equal(client.pid, undefined);
  assert.deepEqual(await client.close(), { code: 0, signal: null });
  assert.deepEqual(pageSwitches(traced.traceOf(pid)), switchedOnAndOff);
});

// A parent that asks one question and then forgets its helper: with
// `unref` Node exits once the event loop is otherwise empty, and the
// helper, sent SIGTERM at the exit, sweeps.
test('with unref a forgotten helper does not keep Node alive, and still sweeps', async () => {
  const traced = tracedReplay(scratch());
  const script = `
    const { startHelper } = require(${JSON.stringify(path.join(__dirname, '../src/index.js'))});
    const helper = startHelper({ ...${JSON.stringify(traced)}, unref: true });
    helper.at(${browsyPage.x}, ${browsyPage.y}).then((target) => console.log(helper.pid, JSON.stringify(target)));
  `;
  const began = Date.now();
  const output = await new Promise<string>((resolve, reject) => {
    execFile(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 20000 }, (error, stdout) =>
      error ? reject(error) : resolve(stdout),
    );
  });
  assert.ok(Date.now() - began < 10000);
  const pid = output.slice(0, output.indexOf(' '));
  assert.deepEqual(JSON.parse(output.slice(pid.length + 1)), browsyPage.target);
  await waitUntil('the sweep', () => pageSwitches(traced.traceOf(Number(pid))).length === 2);
  assert.deepEqual(pageSwitches(traced.traceOf(Number(pid))), switchedOnAndOff);
});
