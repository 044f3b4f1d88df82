// The configuration and code snippets of docs/electron.md: every json block
// parses and every js block compiles; electron-builder signs what it copies
// next to the executable; the Forge hook puts the helper there, executable.
// Then every JS and TS block of README.md, docs/clients.md, docs/electron.md
// and the package's README runs (test/snippets.ts) against hitname-replay on
// examples/desktop.json and on test/target-shapes.json, whose targets have
// each shape a reply may have (app only; app and window; no context; all
// five keys), and what it prints is checked; so are the shell lines that
// run the helper or unpack it.
import { strict as assert } from 'node:assert';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import * as path from 'node:path';
import { test } from 'node:test';
import * as vm from 'node:vm';

import type { Target } from '../src/index';
import { fakeElectron, Output, ran, replayScript, run, snippet, snippets, stopIntervals, type Point } from './snippets';
import { desktop, replay, scratch, sourceDir, waitUntil } from './support';

const guide = path.join(sourceDir, 'docs/electron.md');

function blocks(language: string): string[] {
  const text = readFileSync(guide, 'utf8');
  return [...text.matchAll(/^```(\w*)\n([\s\S]*?)^```$/gm)].filter((m) => m[1] === language).map((m) => m[2]);
}

interface BuilderConfig {
  build?: {
    mac?: { extraFiles?: { from: string; to: string }[]; binaries?: string[] };
    linux?: { extraFiles?: { from: string; to: string }[] };
    win?: { extraFiles?: { from: string; to: string }[] };
  };
}

test('the guide has its snippets, and they parse', () => {
  const json = blocks('json');
  const js = blocks('js');
  assert.ok(json.length >= 2 && js.length >= 5, `${json.length} json and ${js.length} js blocks`);
  for (const text of json) JSON.parse(text);
  for (const text of js) new vm.Script(text, { filename: guide });
  // Every block says which language it is in, so that none is left unchecked.
  assert.deepEqual(blocks(''), []);
});

test('electron-builder signs the helper it copies next to the executable', () => {
  const configs = blocks('json').map((text) => JSON.parse(text) as BuilderConfig);
  const mac = configs.find((c) => c.build?.mac?.extraFiles)?.build?.mac;
  assert.ok(mac?.extraFiles && mac.binaries);
  for (const { to } of mac.extraFiles) {
    assert.match(to, /^MacOS\//);
    assert.ok(mac.binaries.includes(`Contents/${to}`), `${to} is signed`);
  }
  // Elsewhere the content folder is the executable's own: the helper goes at its top.
  const build = configs.find((c) => c.build?.win)?.build;
  assert.deepEqual(build?.linux?.extraFiles, [{ from: 'bin/linux/hitname', to: 'hitname' }]);
  assert.deepEqual(build?.win?.extraFiles, [{ from: 'bin/win32/hitname.exe', to: 'hitname.exe' }]);
});

test('the Forge hook copies the helper next to the executable, executable', async () => {
  const block = snippet('docs/electron.md', 'js', 'packageAfterCopy');
  ran.add(`${block.file}:${block.line}`);
  const forge = block.text;
  const project = scratch();
  const module = { exports: {} as { hooks: { packageAfterCopy: (...args: unknown[]) => Promise<void> } } };
  new vm.Script(`(function (module, require, __dirname) {${forge}\n})`, { filename: guide })
    .runInThisContext()(module, createRequire(path.join(project, 'forge.config.js')), project);

  const cases: [string, string, string][] = [
    ['darwin', 'out/YourApp.app/Contents/Resources/app', 'out/YourApp.app/Contents/MacOS/hitname'],
    ['linux', 'out/yourapp-linux-x64/resources/app', 'out/yourapp-linux-x64/hitname'],
    ['win32', 'out/yourapp-win32-x64/resources/app', 'out/yourapp-win32-x64/hitname.exe'],
  ];
  for (const [platform, buildPath, expected] of cases) {
    mkdirSync(path.join(project, 'bin', platform), { recursive: true });
    writeFileSync(path.join(project, 'bin', platform, path.basename(expected)), platform, { mode: 0o644 });
    mkdirSync(path.join(project, buildPath), { recursive: true });
    mkdirSync(path.dirname(path.join(project, expected)), { recursive: true });
    await module.exports.hooks.packageAfterCopy({}, path.join(project, buildPath), '33.0.0', platform, 'x64');
    assert.equal(readFileSync(path.join(project, expected), 'utf8'), platform);
    assert.equal(statSync(path.join(project, expected)).mode & 0o777, 0o755);
  }
});

// test/target-shapes.json: what the helper answers at each of its points.
const shapes = path.join(sourceDir, 'clients/node/test/target-shapes.json');
const quillpadNotes = { app: 'Quillpad', window: 'Notes' };
const shapePoints: { point: Point; target: Target | null; text: string }[] = [
  { point: { x: 512, y: 300 }, target: { app: 'Quillpad' }, text: 'Quillpad' },
  { point: { x: 10, y: 10 }, target: quillpadNotes, text: 'Quillpad > window "Notes"' },
  { point: { x: 150, y: 50 }, target: { ...quillpadNotes, name: 'Save', role: 'button' }, text: 'Quillpad > window "Notes" > button "Save"' },
  {
    point: { x: 250, y: 50 },
    target: { ...quillpadNotes, name: 'Bold', role: 'button', context: 'toolbar "Formatting"' },
    text: 'Quillpad > window "Notes" > toolbar "Formatting" > button "Bold"',
  },
  { point: { x: 700, y: 700 }, target: null, text: 'nothing' },
];
// examples/desktop.json, asked with this process's pid: the parent's panel (pid 612) is a target with an app alone.
const examplePoints: { point: Point; text: string }[] = [
  { point: { x: 32, y: 52 }, text: 'Quillpad > window "Meeting notes.txt" > toolbar "Formatting" > button "Bold"' },
  { point: { x: 1300, y: 800 }, text: 'Pointer Host' },
  { point: { x: 700, y: 12 }, text: 'nothing' },
];

function noUndefined(output: Output): void {
  for (const { text } of output.printed) assert.doesNotMatch(text, /undefined/, text);
}

/** The hover lines the pointer's points gave, once each, in order. */
function hoverLines(output: Output, points: Point[]): string[] {
  const lines = output.lines().filter((line) => points.some(({ x, y }) => line.startsWith(`${x} ${y} `)));
  return lines.filter((line, i) => line !== lines[i - 1]);
}

/** An app folder with the helper beside its executable, as a packager leaves it. */
function packagedApp(helperName: string, desktopFile: string): string {
  const dir = path.join(scratch(), 'YourApp');
  mkdirSync(dir);
  replayScript(path.join(dir, helperName), desktopFile);
  return path.join(dir, 'yourapp');
}

async function runMainProcess(
  file: string,
  marker: string,
  options: { packaged: boolean; platform: string; execPath?: string; env: Record<string, string>; dirname?: string },
  points: Point[],
  dipScale = 1,
) {
  const output = new Output();
  const answered = ({ x, y }: Point) => output.lines().some((line) => line.startsWith(`${x} ${y} `));
  const fake = fakeElectron({ packaged: options.packaged, points, answered, dipScale });
  const block = snippet(file, 'js', marker);
  const fakeProcess = { platform: options.platform, execPath: options.execPath ?? '/nowhere/electron', env: options.env, pid: process.pid };
  await run(block, { output, electron: fake.electron, process: fakeProcess, dirname: options.dirname ?? scratch() });
  return { output, fake };
}

test("README's Electron snippet finds the helper by HITNAME_HELPER, prints every shape of target, and stops it at quit", async () => {
  const helper = replayScript(path.join(scratch(), 'hitname'), shapes);
  const points = shapePoints.map((s) => s.point);
  const { output, fake } = await runMainProcess('README.md', "require('electron')", { packaged: false, platform: 'linux', env: { HITNAME_HELPER: helper } }, points);
  await waitUntil('an answer for every point', () => hoverLines(output, points).length === points.length);
  assert.deepEqual(fake.failures, []);
  assert.deepEqual(hoverLines(output, points), shapePoints.map(({ point, text }) => `${point.x} ${point.y} ${text}`));
  assert.deepEqual(await fake.quit(), { prevented: true, how: 'exit 0' });
  noUndefined(output);
  stopIntervals();
});

test("README's Electron snippet: packaged, the helper beside the executable (hitname.exe on Windows); in development without HITNAME_HELPER, a clear error", async () => {
  for (const [platform, name] of [['linux', 'hitname'], ['win32', 'hitname.exe']]) {
    const points = examplePoints.map((s) => s.point);
    const execPath = packagedApp(name, desktop);
    const { output, fake } = await runMainProcess('README.md', "require('electron')", { packaged: true, platform, execPath, env: {} }, points);
    await waitUntil(`${platform}: an answer for every point`, () => hoverLines(output, points).length === points.length);
    assert.deepEqual(hoverLines(output, points), examplePoints.map(({ point, text }) => `${point.x} ${point.y} ${text}`));
    assert.deepEqual((await fake.quit()).how, 'exit 0');
    noUndefined(output);
    stopIntervals();
  }
  for (const [env, message] of [
    [{}, /set HITNAME_HELPER to the helper you built/],
    [{ HITNAME_HELPER: '/nowhere/hitname' }, /no helper at \/nowhere\/hitname/],
  ] as const) {
    const { fake } = await runMainProcess('README.md', "require('electron')", { packaged: false, platform: 'linux', env }, [{ x: 1, y: 1 }]);
    await waitUntil('the ready handler', () => fake.failures.length > 0);
    assert.match(String(fake.failures[0]), message);
    stopIntervals();
  }
});

test("electron.md's helperPath picks the helper of each platform, packaged and in development, and names a missing one", async () => {
  const block = snippet('docs/electron.md', 'js', 'bin/darwin/hitname, bin/linux/hitname');
  const cases: [platform: string, packaged: boolean, env: (source: string) => Record<string, string>, expected: string][] = [
    ['darwin', true, () => ({}), 'YourApp/hitname'],
    ['linux', true, () => ({}), 'YourApp/hitname'],
    ['win32', true, () => ({}), 'YourApp/hitname.exe'],
    ['darwin', false, () => ({}), 'bin/darwin/hitname'],
    ['linux', false, () => ({}), 'bin/linux/hitname'],
    ['win32', false, () => ({}), 'bin/win32/hitname.exe'],
    ['win32', false, (source) => ({ HITNAME_HELPER: path.join(source, 'built/hitname.exe') }), 'built/hitname.exe'],
  ];
  for (const [platform, packaged, envOf, expected] of cases) {
    const source = scratch();
    const env = envOf(source);
    const execPath = path.join(source, 'YourApp', 'yourapp');
    const fake = fakeElectron({ packaged, points: [], answered: () => false });
    const output = new Output();
    const { helperPath } = await run(block, { output, electron: fake.electron, process: { platform, execPath, env }, dirname: source, expose: ['helperPath'] });
    const find = helperPath as () => string;
    assert.throws(find, new RegExp(`no helper at ${path.join(source, expected).replace(/[.\\/]/g, '\\$&')}; build one`), `${platform} ${packaged}`);
    mkdirSync(path.dirname(path.join(source, expected)), { recursive: true });
    writeFileSync(path.join(source, expected), '');
    assert.equal(find(), path.join(source, expected), `${platform} packaged=${packaged}`);
  }
});

test("electron.md's unpacked-asar path and Accessibility prompt", async () => {
  const asar = snippet('docs/electron.md', 'js', 'app.asar.unpacked');
  const inArchive = '/opt/YourApp/resources/app.asar/node_modules/your-hitname-binaries';
  for (const [platform, name] of [['linux', 'hitname'], ['win32', 'hitname.exe']]) {
    const { helper } = await run(asar, { output: new Output(), process: { platform }, dirname: inArchive, expose: ['helper'] });
    assert.equal(helper, `/opt/YourApp/resources/app.asar.unpacked/node_modules/your-hitname-binaries/bin/${name}`);
  }

  const prompt = snippet('docs/electron.md', 'js', 'function askForAccessibility()');
  for (const [platform, trusted, prompts] of [['darwin', false, [true]], ['linux', true, []]] as const) {
    const fake = fakeElectron({ packaged: true, points: [], answered: () => false });
    const { askForAccessibility } = await run(prompt, { output: new Output(), electron: fake.electron, process: { platform }, expose: ['askForAccessibility'] });
    assert.equal((askForAccessibility as () => boolean)(), trusted);
    assert.deepEqual(fake.trustPrompts, prompts);
  }
});

test("electron.md's main process prints every shape of target, answers the one-off question, converts Windows points, and sweeps before quitting", async () => {
  const marker = "helper.at(10, 10, { timeoutMs: 1000 })";
  const source = scratch();
  mkdirSync(path.join(source, 'bin/linux'), { recursive: true });
  replayScript(path.join(source, 'bin/linux/hitname'), shapes);
  const points = shapePoints.map((s) => s.point);
  const { output, fake } = await runMainProcess('docs/electron.md', marker, { packaged: false, platform: 'linux', env: {}, dirname: source }, points);
  await waitUntil('an answer for every point', () => hoverLines(output, points).length === points.length && output.lines().some((l) => l.startsWith('top left:'))).catch(
    (error: Error) => assert.fail(`${error.message}: ${JSON.stringify(output.printed.map((p) => p.text))} ${String(fake.failures)}`),
  );
  assert.deepEqual(fake.failures, []);
  assert.deepEqual(hoverLines(output, points), shapePoints.map(({ point, text }) => `${point.x} ${point.y} ${text}`));
  assert.ok(output.lines().includes('top left: Quillpad > window "Notes"'), output.lines().join('\n'));
  assert.deepEqual(await fake.quit(), { prevented: true, how: 'quit' });
  assert.deepEqual(output.lines('warn'), []);
  noUndefined(output);
  stopIntervals();

  // Windows: the pointer in DIPs on a display at 200 %, the helper asked in physical pixels.
  const execPath = packagedApp('hitname.exe', desktop);
  const dips = [{ x: 16, y: 26 }, { x: 650, y: 400 }];
  const windows = await runMainProcess('docs/electron.md', marker, { packaged: true, platform: 'win32', execPath, env: {} }, dips, 2);
  const physical = dips.map(({ x, y }) => ({ x: x * 2, y: y * 2 }));
  await waitUntil('the Windows answers', () => hoverLines(windows.output, physical).length === 2);
  assert.deepEqual(hoverLines(windows.output, physical), [`32 52 ${examplePoints[0].text}`, `1300 800 ${examplePoints[1].text}`]);
  assert.equal((await windows.fake.quit()).how, 'quit');
  noUndefined(windows.output);
  stopIntervals();
});

test("electron.md's utility process: the worker starts the helper it is sent and passes every shape of target back", async () => {
  const main = snippet('docs/electron.md', 'js', '// main.js');
  const worker = snippet('docs/electron.md', 'js', '// hitname-worker.js');
  const helperFile = replayScript(path.join(scratch(), 'hitname'), shapes);
  const output = new Output();
  const points = shapePoints.map((s) => s.point);
  const answers = () => output.printed.map((p) => p.args[0] as { x: number; y: number });
  const answered = ({ x, y }: Point) => answers().some((a) => a.x === x && a.y === y);
  let workerBindings: Promise<Record<string, unknown>> | undefined;
  const fake = fakeElectron({
    packaged: false,
    points,
    answered,
    onFork: (modulePath, parentPort) => {
      workerBindings = run(worker, { output: new Output(), process: { parentPort }, expose: ['helper'] });
    },
  });
  const dirname = scratch();
  await run(main, { output, electron: fake.electron, process: { platform: 'linux', env: { HITNAME_HELPER: helperFile }, pid: process.pid }, dirname });
  assert.equal(fake.forks.length, 1);
  assert.equal(fake.forks[0].modulePath, path.join(dirname, 'hitname-worker.js'));
  await waitUntil('an answer for every point', () => points.every(answered));
  const seen = points.map(({ x, y }) => answers().find((a) => a.x === x && a.y === y));
  assert.deepEqual(seen, shapePoints.map(({ point, target }) => ({ ...point, target })));
  noUndefined(output);
  stopIntervals();
  const { helper } = (await workerBindings) as { helper: { close(): Promise<unknown> } };
  await helper.close();
});

test('the Use snippets of docs/clients.md and the package README print every target as the helper gave it', async () => {
  const examplesBody = { app: 'Quillpad', window: 'Meeting notes.txt', name: 'Message body', role: 'textbox' };
  const cases: [desktop: string, at512: Target | null, at10: Target | null][] = [
    [desktop, examplesBody, null],
    [shapes, shapePoints[0].target, shapePoints[1].target],
  ];
  const clientsUse = snippet('docs/clients.md', 'js', "from '@hitname/client'");
  const readmeUse = snippet('clients/node/README.md', 'js', "from '@hitname/client'");
  for (const [desktopFile, at512, at10] of cases) {
    const helper = replayScript(path.join(scratch(), 'hitname'), desktopFile);
    for (const block of [clientsUse, readmeUse]) {
      assert.ok(block.text.includes("'/path/to/hitname'"), `${block.file}: the helper's placeholder`);
      const output = new Output();
      await run(block, { output }, block.text.replaceAll("'/path/to/hitname'", JSON.stringify(helper)));
      const printed = output.printed.filter((p) => p.stream === 'log').map((p) => p.args);
      if (block === clientsUse) {
        assert.equal(printed.length, 3, output.lines().join('\n'));
        assert.deepEqual(printed[0], [at512]);
        assert.equal(typeof printed[1][0], 'number');   // the hover's serial
        assert.deepEqual(printed[1].slice(1), [512.5, 300, at512]);
        assert.deepEqual(printed[2], [at10]);
      } else {
        assert.deepEqual(printed, [[at512], [512.5, 300, at512]]);
      }
      assert.deepEqual(output.lines('warn').concat(output.lines('error')), []);
      noUndefined(output);
    }
  }
});

test("electron.md's try/finally and await using forms close the helper on return and on throw alike", async () => {
  const helper = replayScript(path.join(scratch(), 'hitname'), shapes);
  const plain = snippet('docs/electron.md', 'js', '} finally {');
  const typed = snippet('docs/electron.md', 'ts', 'await using');
  const { nameOnce: plainNameOnce } = await run(plain, { output: new Output(), expose: ['nameOnce'] });
  const { exports } = (await run(typed, { output: new Output() })) as { exports: Record<string, unknown> };
  for (const nameOnce of [plainNameOnce, exports.nameOnce] as ((path: string, x: number, y: number) => Promise<Target | null>)[]) {
    assert.deepEqual(await nameOnce(helper, 512.5, 300), { app: 'Quillpad' });
    await assert.rejects(nameOnce(helper, Number.NaN, 300), RangeError);
    await assert.rejects(nameOnce('/nowhere/hitname', 1, 1), { code: 'SPAWN_FAILED' });
  }
});

test("the docs' shell lines that run the helper answer as the docs say", () => {
  // README: a request line and the reply it gets on examples/desktop.json.
  const [request, reply] = snippets('README.md').find((s) => s.language === '')!.text.trim().split('\n');
  assert.equal(execFileSync(replay, [desktop], { input: `${request}\n`, encoding: 'utf8' }), `${reply}\n`);

  // docs/recorded-desktop.md: its small example, asked as the page says.
  const page = readFileSync(path.join(sourceDir, 'docs/recorded-desktop.md'), 'utf8');
  const example = snippets('docs/recorded-desktop.md').find((s) => s.language === 'json')!.text;
  const command = /`(echo "[^"`]*" \| hitname-replay desktop\.json)`/.exec(page)?.[1];
  assert.ok(command);
  const dir = scratch();
  writeFileSync(path.join(dir, 'desktop.json'), example);
  const env = { ...process.env, PATH: `${path.dirname(replay)}:${process.env.PATH}` };
  assert.equal(
    execFileSync('/bin/sh', ['-c', command], { cwd: dir, env, encoding: 'utf8' }),
    '{"id":1,"target":{"app":"Quillpad","window":"Notes","name":"Save","role":"button"}}\n',
  );
});

test("electron.md's lines that take the Linux helper out of a release archive", () => {
  const block = snippet('docs/electron.md', 'sh', 'tar -xzf');
  ran.add(`${block.file}:${block.line}`);
  const dir = scratch();
  const name = 'hitname-1.2.3-linux-x86_64';
  mkdirSync(path.join(dir, name));
  writeFileSync(path.join(dir, name, 'hitname'), '#!/bin/sh\n');
  chmodSync(path.join(dir, name, 'hitname'), 0o755);
  execFileSync('tar', ['-czf', `${name}.tar.gz`, name], { cwd: dir });
  execFileSync('/bin/sh', ['-c', `sha256sum ${name}.tar.gz > ${name}.tar.gz.sha256 && rm -r ${name}`], { cwd: dir });
  execFileSync('/bin/sh', ['-ec', block.text.replaceAll('VERSION', '1.2.3')], { cwd: dir, stdio: 'ignore' });
  assert.equal(statSync(path.join(dir, 'bin/linux/hitname')).mode & 0o777, 0o755);
});

test('every JS and TS block of the Node docs ran', () => {
  const files = ['README.md', 'docs/clients.md', 'docs/electron.md', 'clients/node/README.md'];
  const code = files.flatMap((file) => snippets(file).filter((s) => s.language === 'js' || s.language === 'ts'));
  const left = code.filter((s) => !ran.has(`${s.file}:${s.line}`)).map((s) => `${s.file}:${s.line}`);
  assert.deepEqual(left, []);
  assert.ok(code.length >= 12, `${code.length} blocks`);
});
