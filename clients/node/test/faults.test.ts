// Faults that hitname-replay never shows, played by test/fake-helper.ts:
// replies for ids nobody asked, a line that is not a reply, a helper that
// cannot start or keeps crashing, a late reply from a helper being replaced,
// and helpers that will not end at the end of their input.
import { strict as assert } from 'node:assert';
import { execFileSync } from 'node:child_process';
import * as events from 'node:events';
import { existsSync, readFileSync } from 'node:fs';
import * as path from 'node:path';
import { test } from 'node:test';

import { HelperError, startHelper, type GiveUpInfo, type Helper, type HelperOptions, type HoverAnswer, type RestartInfo, type StartInfo } from '../src/index';
import { once, scratch } from './support';

function fake(mode: string, options: Partial<HelperOptions> = {}) {
  return startHelper({ path: process.execPath, args: [path.join(__dirname, 'fake-helper.js'), mode], ...options });
}

const named = (x: number, y: number) => ({ app: 'Fake', name: `${x} ${y}` });

test('a reply for an id nobody asked is never paired with a call', async () => {
  const helper = fake('stray');
  try {
    const calls = Array.from({ length: 200 }, (_, i) => helper.at(i, i + 0.5));
    assert.deepEqual(await Promise.all(calls), calls.map((_, i) => named(i, i + 0.5)));
  } finally {
    await helper.close();
  }
});

test('a line that is not a reply fails the call and replaces the helper', async () => {
  const helper = fake('garbage', { restartDelayMs: 10 });
  try {
    const restarted = once<RestartInfo>(helper, 'restart');
    await assert.rejects(helper.at(1, 2), { code: 'PROTOCOL', message: /not a reply: "hello from/ });
    assert.equal((await restarted).error.code, 'PROTOCOL');
    await once<StartInfo>(helper, 'start');
    // Each new fake writes garbage once, then answers.
    await assert.rejects(helper.at(1, 2), { code: 'PROTOCOL' });
  } finally {
    await helper.close();
  }
});

test('a late reply from a helper being replaced never reaches the next call', async () => {
  const mark = path.join(scratch(), 'mark');
  const helper = fake('late', { timeoutMs: 1500, restartDelayMs: 10, env: { ...process.env, FAKE_MARK: mark } });
  try {
    const restarted = once<RestartInfo>(helper, 'restart');
    await assert.rejects(helper.at(1, 1), { code: 'TIMEOUT' });
    // On SIGTERM the late fake writes its reply for id 1, then exits 0.
    assert.deepEqual((await restarted).exit, { code: 0, signal: null });
    assert.ok(existsSync(mark), 'the late reply was written');
    await once<StartInfo>(helper, 'start');
    await assert.rejects(helper.at(2, 2), { code: 'TIMEOUT' });
  } finally {
    await helper.close();
  }
});

test('a helper that cannot start fails its calls with SPAWN_FAILED, and restarts back off up to the limit', async () => {
  const helper = startHelper({ path: '/nonexistent/hitname', restartDelayMs: 20, maxRestartDelayMs: 80, maxFailures: Infinity });
  const delays: number[] = [];
  helper.on('restart', (info) => delays.push(info.delayMs));
  try {
    await assert.rejects(helper.at(1, 2), (error: HelperError) => {
      assert.equal(error.code, 'SPAWN_FAILED');
      assert.match(error.message, /could not be started: spawn \/nonexistent\/hitname ENOENT/);
      assert.equal((error.cause as NodeJS.ErrnoException).code, 'ENOENT');
      return true;
    });
    while (delays.length < 5) await once<RestartInfo>(helper, 'restart');
    assert.deepEqual(delays.slice(0, 5), [20, 40, 80, 80, 80]);
    await assert.rejects(helper.at(1, 2), { code: 'HELPER_UNAVAILABLE', message: /restarting: .*ENOENT/ });
  } finally {
    assert.deepEqual(await helper.close(), { code: null, signal: null });
  }
});

test('the client gives up after too many failures within the window, and says so', async () => {
  // [name, options, restarts before giving up (undefined: never within the test)]
  const cases: [string, () => Helper, number | undefined][] = [
    ['crashes, 3 allowed', () => fake('crash', { restartDelayMs: 10, maxFailures: 3 }), 2],
    ['a missing program, the default 5 in 3 minutes', () => startHelper({ path: '/nonexistent/hitname', restartDelayMs: 10 }), 4],
    ['crashes further apart than the window', () => fake('crash', { restartDelayMs: 60, maxRestartDelayMs: 60, maxFailures: 2, failureWindowMs: 40 }), undefined],
  ];
  for (const [name, start, restartsBefore] of cases) {
    const helper = start();
    const restarts: RestartInfo[] = [];
    helper.on('restart', (info) => restarts.push(info));
    try {
      if (restartsBefore === undefined) {
        while (restarts.length < 6) await once<RestartInfo>(helper, 'restart');
        assert.equal(helper.listenerCount('giveup'), 0);
        continue;
      }
      const [{ error, exit }] = (await events.once(helper, 'giveup')) as [GiveUpInfo];
      assert.equal(restarts.length, restartsBefore, name);
      assert.equal(error.code, 'GAVE_UP', name);
      assert.equal((error.cause as HelperError).code, restarts[0].error.code, name);
      assert.deepEqual(exit, restarts[0].exit, name);
      assert.equal(helper.pid, undefined);
      await assert.rejects(helper.at(1, 2), { code: 'GAVE_UP' }, name);
      const [answer] = (await new Promise((resolve) => {
        helper.once('hover', (...args) => resolve(args));
        helper.hover(3, 4);
      })) as [HoverAnswer];
      assert.equal(answer.error?.code, 'GAVE_UP', name);
      // No restart after giving up.
      await new Promise((resolve) => setTimeout(resolve, 100));
      assert.equal(restarts.length, restartsBefore, name);
    } finally {
      await helper.close();
    }
  }
});

test('a helper that crashes at once is restarted with growing delays', async () => {
  const helper = fake('crash', { restartDelayMs: 10, maxRestartDelayMs: 1000 });
  const restarts: RestartInfo[] = [];
  helper.on('restart', (info) => restarts.push(info));
  try {
    while (restarts.length < 4) await once<RestartInfo>(helper, 'restart');
    assert.deepEqual(restarts.map((r) => r.delayMs), [10, 20, 40, 80]);
    assert.deepEqual(restarts[0].exit, { code: 3, signal: null });
    assert.match(restarts[0].error.message, /exited with status 3/);
  } finally {
    await helper.close();
  }
});

test('close sends SIGTERM to a helper that ignores the end of its input', async () => {
  const mark = path.join(scratch(), 'mark');
  const helper = fake('deaf', { closeGraceMs: 200, env: { ...process.env, FAKE_MARK: mark } });
  assert.deepEqual(await helper.at(3, 4), named(3, 4));
  const pid = helper.pid;
  assert.deepEqual(await helper.close(), { code: 0, signal: null });
  assert.ok(existsSync(mark));
  assert.equal(readFileSync(mark, 'utf8'), String(pid));
});

test('close kills a helper that ignores SIGTERM too', async () => {
  const helper = fake('stubborn', { closeGraceMs: 100, killGraceMs: 200 });
  assert.deepEqual(await helper.at(5, 6), named(5, 6));
  assert.deepEqual(await helper.close(), { code: null, signal: 'SIGKILL' });
});

test('a listener that throws surfaces as an uncaught exception, and the client goes on', () => {
  // In a process of its own: the test runner fails any test that throws uncaught.
  const script = `
    const { startHelper } = require(${JSON.stringify(path.join(__dirname, '../src/index.js'))});
    const helper = startHelper({ path: process.execPath, args: [${JSON.stringify(path.join(__dirname, 'fake-helper.js'))}, 'plain'] });
    process.on('uncaughtException', (error) => {
      console.log('uncaught: ' + error.message);
      helper.at(7, 8).then((target) => { console.log(JSON.stringify(target)); return helper.close(); });
    });
    helper.on('hover', () => { throw new Error('listener bug'); });
    helper.hover(1, 1);
  `;
  const output = execFileSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 20000 });
  assert.equal(output, 'uncaught: listener bug\n{"app":"Fake","name":"7 8"}\n');
});
