// The client against hitname-replay on examples/desktop.json: answers,
// pairing under load, a killed helper, a stalled helper, and the sweep that
// switches Browsy's page accessibility off at every way out.
import { strict as assert } from 'node:assert';
import { spawn } from 'node:child_process';
import * as path from 'node:path';
import { after, test } from 'node:test';

import { HelperError, startHelper, type HoverAnswer, type RestartInfo, type StartInfo } from '../src/index';
import {
  desktop,
  once,
  pageSwitches,
  parentPid,
  points,
  replay,
  scratch,
  sleep,
  tracedReplay,
  waitUntil,
} from './support';

const browsyPage = points.find((p) => p.target?.name === 'Welcome to Browsy')!;
const bold = points[0];
const switchedOnAndOff = ['app:944 AXManualAccessibility=true', 'app:944 AXManualAccessibility=false'];

function expectedFor(x: number, y: number, skip: readonly unknown[]) {
  const point = points.find((p) => p.x === x && p.y === y && String(p.skip ?? []) === String(skip));
  assert.ok(point, `no such point ${x} ${y}`);
  return point.target;
}

test('at answers every point of the example desktop, skip lists included', async () => {
  const helper = startHelper({ path: replay, args: [desktop], ownPid: parentPid });
  try {
    // All at once: they are queued and answered one after another.
    const answers = await Promise.all(points.map((p) => helper.at(p.x, p.y, { skip: p.skip })));
    assert.deepEqual(answers, points.map((p) => p.target));
  } finally {
    assert.deepEqual(await helper.close(), { code: 0, signal: null });
  }
});

test('numbers the helper must read back exactly as JavaScript prints them', async () => {
  // Every one of these must be answered: a dropped line would leave the call hanging.
  const helper = startHelper({ path: replay, args: [desktop], timeoutMs: 2000 });
  try {
    for (const [x, y] of [[1e21, 5e-7], [-0, 0.1 + 0.2], [-1e-300, 1.7976931348623157e308], [32.000000000000004, 52]]) {
      assert.equal(typeof (await helper.at(x, y, { skip: [2n ** 63n - 1n, -(2n ** 63n), 0] })), 'object');
    }
    assert.deepEqual(await helper.at(32.000000000000004, 52), bold.target);
  } finally {
    await helper.close();
  }
});

test('malformed calls are refused before anything is written, and pairing holds after them', async () => {
  const helper = startHelper({ path: replay, args: [desktop] });
  try {
    const refused: [unknown, unknown, unknown, typeof TypeError | typeof RangeError][] = [
      [NaN, 1, undefined, RangeError],
      [1, Infinity, undefined, RangeError],
      ['32', 52, undefined, TypeError],
      [32n, 52, undefined, TypeError],
      [32, 52, { skip: [1.5] }, RangeError],
      [32, 52, { skip: [2 ** 53] }, RangeError],
      [32, 52, { skip: [2n ** 63n] }, RangeError],
      [32, 52, { skip: ['88'] }, TypeError],
      [32, 52, { skip: '88' }, TypeError],
      [32, 52, { skip: 88 }, TypeError],
    ];
    for (const [x, y, options, kind] of refused) {
      await assert.rejects(helper.at(x as number, y as number, options as never), kind, `${String(x)} ${String(y)}`);
      assert.throws(() => helper.hover(x as number, y as number, options as never), kind);
    }
    assert.deepEqual(await helper.at(bold.x, bold.y), bold.target);
    assert.throws(() => startHelper({ path: replay, args: [desktop], ownPid: 2 ** 31 }), RangeError);
  } finally {
    await helper.close();
  }
});

test('hover under load: each answer is for a point at least as new as the newest when it was asked', async () => {
  const helper = startHelper({ path: replay, args: [desktop], ownPid: parentPid });
  const burst = 25;
  const bursts = 160; // 4000 points
  let given = 0;
  let newest = 0;
  let newestAtLastAnswer = 1;
  const answered: number[] = [];
  try {
    await new Promise<void>((resolve, reject) => {
      const hoverBurst = () => {
        for (let i = 0; i < burst; i++) {
          const p = points[given++ % points.length];
          newest = helper.hover(p.x, p.y, { skip: p.skip });
        }
      };
      helper.on('hover', (answer: HoverAnswer) => {
        try {
          assert.equal(answer.error, undefined);
          assert.deepEqual(answer.target, expectedFor(answer.x, answer.y, answer.skip));
          // Its request was written after the previous answer came, when the
          // newest point was newestAtLastAnswer: nothing older may come back.
          assert.ok(answer.serial >= newestAtLastAnswer, `${answer.serial} answered after ${newestAtLastAnswer} was given`);
          assert.ok(answer.serial <= newest);
          answered.push(answer.serial);
          newestAtLastAnswer = newest;
          if (given < burst * bursts) hoverBurst();
          else if (answer.serial === newest) resolve();
        } catch (error) {
          reject(error);
        }
      });
      hoverBurst();
    });
    // One answer per burst and one for the last point: the rest were replaced.
    assert.ok(answered.length <= bursts + 1, `${answered.length} answers`);
    assert.deepEqual([...answered].sort((a, b) => a - b), answered);
  } finally {
    await helper.close();
  }
});

test('hover and at mixed at random moments, through the page wait of the Chromium-like app', async () => {
  const dir = scratch();
  const traced = tracedReplay(dir);
  const helper = startHelper({ ...traced, ownPid: parentPid });
  const pid = helper.pid!;
  const answers: HoverAnswer[] = [];
  helper.on('hover', (answer) => answers.push(answer));
  const ats: Promise<void>[] = [];
  let last = 0;
  // The first point goes into Browsy's page, whose web content takes
  // two re-queries of 200 ms to appear: thousands of points pile up on it.
  helper.hover(browsyPage.x, browsyPage.y);
  for (let i = 0; i < 3000; i++) {
    const p = points[(i * 7) % points.length];
    last = helper.hover(p.x, p.y, { skip: p.skip });
    if (i % 100 === 0) {
      const q = points[(i * 5) % points.length];
      ats.push(helper.at(q.x, q.y, { skip: q.skip }).then((target) => assert.deepEqual(target, q.target)));
    }
    if (i % 3 === 0) await new Promise((resolve) => setImmediate(resolve));
  }
  await Promise.all(ats);
  await waitUntil('the last point to be answered', () => answers.at(-1)?.serial === last);
  await helper.close();

  assert.equal(answers[0].serial, 1);
  assert.deepEqual(answers[0].target, browsyPage.target);
  for (let i = 0; i < answers.length; i++) {
    assert.equal(answers[i].error, undefined);
    assert.deepEqual(answers[i].target, expectedFor(answers[i].x, answers[i].y, answers[i].skip));
    if (i > 0) assert.ok(answers[i].serial > answers[i - 1].serial, 'answers come newest last');
  }
  // Most points were replaced while a request was in flight.
  assert.ok(answers.length < 3001, `${answers.length} answers`);
  assert.deepEqual(pageSwitches(traced.traceOf(pid)), switchedOnAndOff);
});

test('a helper killed mid-request fails that request, and a new one serves the next', async () => {
  const dir = scratch();
  const traced = tracedReplay(dir);
  const helper = startHelper({ ...traced, restartDelayMs: 50 });
  const first = helper.pid!;
  try {
    const hovered = once<HoverAnswer>(helper, 'hover');
    const waiting = helper.at(browsyPage.x, browsyPage.y); // waits for Browsy's page
    helper.hover(bold.x, bold.y); // queued behind it
    const restarted = once<RestartInfo>(helper, 'restart');
    const started = once<StartInfo>(helper, 'start');
    await waitUntil('the page wait', () => traced.traceOf(first).some((call) => call.op === 'usleep'));
    process.kill(first, 'SIGKILL');

    await assert.rejects(waiting, (error: HelperError) => {
      assert.equal(error.code, 'HELPER_EXITED');
      assert.match(error.message, /killed by SIGKILL/);
      return true;
    });
    const answer = await hovered;
    assert.equal(answer.error?.code, 'HELPER_EXITED');
    assert.equal(answer.target, null);
    const restart = await restarted;
    assert.deepEqual(restart.exit, { code: null, signal: 'SIGKILL' });
    assert.equal(restart.delayMs, 50);
    // Between the exit and the restart there is no helper: calls fail at once.
    await assert.rejects(helper.at(bold.x, bold.y), { code: 'HELPER_UNAVAILABLE' });
    // A hover point waits for the next helper instead.
    const afterRestart = once<HoverAnswer>(helper, 'hover');
    const serial = helper.hover(bold.x, bold.y);

    const { pid: second, restarts } = await started;
    assert.deepEqual(await afterRestart, { serial, x: bold.x, y: bold.y, skip: [], target: bold.target });
    assert.notEqual(second, first);
    assert.equal(restarts, 1);
    assert.deepEqual(await helper.at(bold.x, bold.y), bold.target);
    assert.deepEqual(await helper.at(browsyPage.x, browsyPage.y), browsyPage.target);
  } finally {
    await helper.close();
  }
  // SIGKILL allows no sweep; the second helper swept its own switch-on.
  assert.deepEqual(pageSwitches(traced.traceOf(first)), switchedOnAndOff.slice(0, 1));
  assert.deepEqual(pageSwitches(traced.traceOf(helper.pid ?? 0)), []);
});

test('a stalled helper (SIGSTOP) times the request out and is replaced after its sweep', async () => {
  const dir = scratch();
  const traced = tracedReplay(dir);
  const helper = startHelper({ ...traced, timeoutMs: 1500, restartDelayMs: 20 });
  const first = helper.pid!;
  try {
    assert.deepEqual(await helper.at(browsyPage.x, browsyPage.y), browsyPage.target); // switches the page on
    process.kill(first, 'SIGSTOP');
    const restarted = once<RestartInfo>(helper, 'restart');
    const started = once<StartInfo>(helper, 'start');
    const began = Date.now();
    const inFlight = helper.at(bold.x, bold.y);
    const behind = helper.at(bold.x, bold.y, { skip: [1] });
    await assert.rejects(inFlight, { code: 'TIMEOUT' });
    assert.ok(Date.now() - began >= 1450, 'not before its time');
    await assert.rejects(behind, { code: 'HELPER_EXITED', message: /not sent.*no reply within 1500 ms/ });
    // SIGTERM and SIGCONT: the stopped helper wakes, sweeps and exits 0.
    const restart = await restarted;
    assert.equal(restart.error.code, 'TIMEOUT');
    assert.deepEqual(restart.exit, { code: 0, signal: null });
    assert.deepEqual(pageSwitches(traced.traceOf(first)), switchedOnAndOff);
    await started;
    assert.deepEqual(await helper.at(bold.x, bold.y), bold.target);
  } finally {
    await helper.close();
  }
});

test('close answers the request in flight, fails the queued ones, and the helper sweeps', async () => {
  const dir = scratch();
  const traced = tracedReplay(dir);
  const helper = startHelper(traced);
  const pid = helper.pid!;
  const inFlight = helper.at(browsyPage.x, browsyPage.y);
  const queued = helper.at(bold.x, bold.y);
  const closed = helper.close();
  assert.equal(helper.close(), closed, 'close twice is the same close');
  await assert.rejects(queued, { code: 'CLOSED' });
  await assert.rejects(helper.at(bold.x, bold.y), { code: 'CLOSED' });
  assert.deepEqual(await inFlight, browsyPage.target);
  assert.deepEqual(await closed, { code: 0, signal: null });
  assert.deepEqual(pageSwitches(traced.traceOf(pid)), switchedOnAndOff);
  assert.equal(helper.pid, undefined);
});

// A parent in a process group of its own, as a terminal runs it.
async function parentEnds(how: 'exit' | 'exit-stopped' | 'SIGINT' | 'SIGKILL', group = 'own') {
  const dir = scratch();
  const traced = tracedReplay(dir);
  const script = path.join(__dirname, 'parent-fixture.js');
  const parent = spawn(process.execPath, [script, how, JSON.stringify(traced), group], {
    stdio: ['ignore', 'pipe', 'inherit'],
    detached: true,
  });
  const exited = new Promise((resolve) => parent.on('exit', resolve));
  let output = '';
  parent.stdout!.setEncoding('utf8');
  parent.stdout!.on('data', (text: string) => (output += text));
  await waitUntil('the parent to ask', () => output.includes('\n'));
  const helperPid = Number(output.split(' ')[0]);
  if (!how.startsWith('exit')) process.kill(-parent.pid!, how); // the whole group, as Ctrl-C does
  await exited;
  // A helper left stopped must not outlive a failed test.
  after(() => {
    try {
      process.kill(helperPid, 'SIGKILL');
    } catch {
      // It has exited.
    }
  });
  if (group === 'attached') {
    // The signal reached the helper too and ended it on the spot.
    await sleep(1000);
    assert.deepEqual(pageSwitches(traced.traceOf(helperPid)), switchedOnAndOff.slice(0, 1));
    return;
  }
  await waitUntil('the sweep', () => pageSwitches(traced.traceOf(helperPid)).length === 2);
  assert.deepEqual(pageSwitches(traced.traceOf(helperPid)), switchedOnAndOff);
}

test('the helper sweeps when its parent exits without close', () => parentEnds('exit'));
test('the helper sweeps when its parent exits while the helper is stopped', () => parentEnds('exit-stopped'));
test('the helper sweeps when Ctrl-C ends the parent and its process group', () => parentEnds('SIGINT'));
test('the helper sweeps when its parent is killed outright', () => parentEnds('SIGKILL'));
test('with detached: false, Ctrl-C ends the helper before its sweep', () => parentEnds('SIGINT', 'attached'));
