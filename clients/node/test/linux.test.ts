// The client against the Linux helper and our GTK test application on a
// private X11 desktop (run-linux-tests.sh brings the session up). Skipped
// when run without one.
import { strict as assert } from 'node:assert';
import { spawn, type ChildProcess } from 'node:child_process';
import { appendFileSync } from 'node:fs';
import { test } from 'node:test';

import { startHelper, type Helper, type HoverAnswer, type StartInfo } from '../src/index';
import { once, waitUntil } from './support';

const hitname = process.env.HITNAME_LINUX ?? '';
const testapp = process.env.HITNAME_TESTAPP ?? '';
const skip = hitname === '' || testapp === '' || !process.env.DISPLAY ? 'no Linux test session' : false;

// Widgets of the test application and the names the helper gives them.
const names: Record<string, string> = {
  open: 'Open',
  save: 'Save',
  email: 'Email',
  password: 'Password',
  fruitBanana: 'Banana',
};

interface App {
  process: ChildProcess;
  centers: Map<string, [number, number]>;
}

// Starts the test application and takes its last position report (the
// window manager may move the window once after the first).
async function startApp(): Promise<App> {
  const child = spawn(testapp, [], { stdio: ['ignore', 'pipe', 'ignore'] });
  if (process.env.HITNAME_SESSION_PIDS) appendFileSync(process.env.HITNAME_SESSION_PIDS, `${child.pid}\n`);
  let text = '';
  let report: { widgets: Record<string, [number, number, number, number] | null> } | undefined;
  let reportedAt = 0;
  child.stdout!.setEncoding('utf8');
  child.stdout!.on('data', (chunk: string) => {
    text += chunk;
    let newline: number;
    while ((newline = text.indexOf('\n')) >= 0) {
      const parsed = JSON.parse(text.slice(0, newline));
      text = text.slice(newline + 1);
      if (Object.values(parsed.widgets).every((rect) => rect)) {
        report = parsed;
        reportedAt = Date.now();
      }
    }
  });
  await waitUntil('the test application to report', () => report !== undefined && Date.now() - reportedAt > 800, 30000);
  const centers = new Map<string, [number, number]>();
  for (const [key, rect] of Object.entries(report!.widgets)) {
    const [x, y, w, h] = rect!;
    centers.set(key, [x + w / 2, y + h / 2]);
  }
  return { process: child, centers };
}

async function registered(helper: Helper, app: App): Promise<void> {
  const [x, y] = app.centers.get('open')!;
  let named: string | undefined;
  const end = Date.now() + 30000;
  while (named !== 'Open' && Date.now() < end) {
    named = (await helper.at(x, y))?.name;
  }
  assert.equal(named, 'Open', 'the test application on the accessibility bus');
}

test('against the Linux helper: answers, latest point wins, a restart, a clean stop', { skip }, async () => {
  const app = await startApp();
  const helper = startHelper({ path: hitname, restartDelayMs: 50 });
  try {
    await registered(helper, app);
    for (const [key, name] of Object.entries(names)) {
      const [x, y] = app.centers.get(key)!;
      assert.equal((await helper.at(x, y))?.name, name, key);
    }
    // The application's own pid: its window has no target.
    const [ex, ey] = app.centers.get('email')!;
    const own = startHelper({ path: hitname, ownPid: app.process.pid });
    assert.equal(await own.at(ex, ey), null);
    assert.deepEqual(await own.close(), { code: 0, signal: null });

    // A thousand points over the widgets.
    const keys = Object.keys(names);
    const answers: HoverAnswer[] = [];
    helper.on('hover', (answer) => answers.push(answer));
    let last = 0;
    for (let i = 0; i < 1000; i++) {
      const [x, y] = app.centers.get(keys[i % keys.length])!;
      last = helper.hover(x, y);
      if (i % 4 === 0) await new Promise((resolve) => setImmediate(resolve));
    }
    await waitUntil('the last point to be answered', () => answers.at(-1)?.serial === last);
    for (let i = 0; i < answers.length; i++) {
      const key = keys.find((k) => app.centers.get(k)![0] === answers[i].x && app.centers.get(k)![1] === answers[i].y)!;
      assert.equal(answers[i].error, undefined);
      assert.equal(answers[i].target?.name, names[key]);
      if (i > 0) assert.ok(answers[i].serial > answers[i - 1].serial);
    }

    // Killed: the call in flight fails, the next helper answers.
    const started = once<StartInfo>(helper, 'start');
    const [ox, oy] = app.centers.get('open')!;
    const inFlight = helper.at(ox, oy);
    process.kill(helper.pid!, 'SIGKILL');
    const outcome = await inFlight.then(
      (target) => target?.name, // it may have been answered before the kill
      (error) => error.code,
    );
    assert.ok(outcome === 'Open' || outcome === 'HELPER_EXITED', String(outcome));
    await started;
    assert.equal((await helper.at(ox, oy))?.name, 'Open');
  } finally {
    assert.deepEqual(await helper.close(), { code: 0, signal: null });
    app.process.kill('SIGTERM');
  }
});
