// The configuration and code snippets of docs/electron.md: every json block
// parses and every js block compiles; electron-builder signs what it copies
// next to the executable; the Forge hook puts the helper there, executable.
import { strict as assert } from 'node:assert';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import * as path from 'node:path';
import { test } from 'node:test';
import * as vm from 'node:vm';

import { scratch, sourceDir } from './support';

const guide = path.join(sourceDir, 'docs/electron.md');

function blocks(language: string): string[] {
  const text = readFileSync(guide, 'utf8');
  return [...text.matchAll(/^```(\w*)\n([\s\S]*?)^```$/gm)].filter((m) => m[1] === language).map((m) => m[2]);
}

interface BuilderConfig {
  build?: { mac?: { extraFiles?: { from: string; to: string }[]; binaries?: string[] } };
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
});

test('the Forge hook copies the helper next to the executable, executable', async () => {
  const forge = blocks('js').find((text) => text.includes('packageAfterCopy'));
  assert.ok(forge);
  const project = scratch();
  const module = { exports: {} as { hooks: { packageAfterCopy: (...args: unknown[]) => Promise<void> } } };
  new vm.Script(`(function (module, require, __dirname) {${forge}\n})`, { filename: guide })
    .runInThisContext()(module, createRequire(path.join(project, 'forge.config.js')), project);

  const cases: [string, string, string][] = [
    ['darwin', 'out/YourApp.app/Contents/Resources/app', 'out/YourApp.app/Contents/MacOS/hitname'],
    ['linux', 'out/yourapp-linux-x64/resources/app', 'out/yourapp-linux-x64/hitname'],
  ];
  for (const [platform, buildPath, expected] of cases) {
    mkdirSync(path.join(project, 'bin', platform), { recursive: true });
    writeFileSync(path.join(project, 'bin', platform, 'hitname'), platform, { mode: 0o644 });
    mkdirSync(path.join(project, buildPath), { recursive: true });
    mkdirSync(path.dirname(path.join(project, expected)), { recursive: true });
    await module.exports.hooks.packageAfterCopy({}, path.join(project, buildPath), '33.0.0', platform, 'x64');
    assert.equal(readFileSync(path.join(project, expected), 'utf8'), platform);
    assert.equal(statSync(path.join(project, expected)).mode & 0o777, 0o755);
  }
});
