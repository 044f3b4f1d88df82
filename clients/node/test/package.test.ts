// The package as its users get it: `npm pack` in a copy of clients/node
// (prepack builds dist/), what the tarball holds, and a fresh project that
// installs it and uses it from CommonJS, ESM and strict TypeScript against
// hitname-replay, with no step of its own beyond `npm install`.
//
// Nothing is fetched: the consumer's own @types/node (which every
// TypeScript project for Node has, and which the package's types need) is
// packed from this folder's node_modules, and the TypeScript compiler is
// the one pinned here.
import { strict as assert } from 'node:assert';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import * as path from 'node:path';
import { test } from 'node:test';

import { desktop, points, replay, scratch, sourceDir } from './support';

const clientDir = path.join(sourceDir, 'clients/node');
const tsc = path.join(clientDir, 'node_modules/typescript/bin/tsc');
const bold = points[0];

const quietNpm = { ...process.env, npm_config_update_notifier: 'false', npm_config_audit: 'false', npm_config_fund: 'false' };

function npm(cwd: string, args: string[]): string {
  return execFileSync('npm', args, { cwd, env: quietNpm, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

interface Packed {
  filename: string;
  files: { path: string }[];
}

function pack(cwd: string, source: string, into: string): Packed {
  return (JSON.parse(npm(cwd, ['pack', '--json', '--pack-destination', into, source])) as Packed[])[0];
}

// A copy of the package's sources, with this folder's node_modules for the compiler.
function copyOfPackage(dir: string): string {
  const copy = path.join(dir, 'package');
  const left = new Set(['node_modules', 'dist', 'dist-test']);
  cpSync(clientDir, copy, {
    recursive: true,
    filter: (from) => !left.has(path.basename(from)) && !from.endsWith('.tgz'),
  });
  symlinkSync(path.join(clientDir, 'node_modules'), path.join(copy, 'node_modules'));
  return copy;
}

// Each consumer program prints the target at the Bold button.
const consumers: Record<string, string> = {
  'use.cjs': `
    const { startHelper, HelperError } = require('@hitname/client');
    const helper = startHelper({ path: process.env.HITNAME_REPLAY, args: [process.env.DESKTOP] });
    helper.at(${bold.x}, ${bold.y})
      .then((target) => console.log(JSON.stringify(target)), (error) => console.log(error instanceof HelperError, error.code))
      .finally(() => helper.close());
  `,
  'use.mjs': `
    import { once } from 'node:events';
    import { startHelper } from '@hitname/client';
    const helper = startHelper({ path: process.env.HITNAME_REPLAY, args: [process.env.DESKTOP] });
    helper.hover(${bold.x}, ${bold.y});
    const [answer] = await once(helper, 'hover');
    console.log(JSON.stringify(answer.target));
    await helper.close();
  `,
  'use.mts': `
    import { once } from 'node:events';
    import { HelperError, startHelper, type HoverAnswer, type Target } from '@hitname/client';

    const path = process.env.HITNAME_REPLAY;
    if (path === undefined) throw new Error('HITNAME_REPLAY is not set');
    await using helper = startHelper({ path, args: [process.env.DESKTOP ?? ''], signal: AbortSignal.timeout(20000) });
    helper.on('restart', ({ error, delayMs }) => console.error(error.code, delayMs));
    helper.on('giveup', ({ error }) => console.error(error.code));
    // @ts-expect-error: there is no such event
    helper.on('hovr', () => {});
    // @ts-expect-error: a hover listener takes a HoverAnswer
    helper.on('hover', (answer: string) => answer);
    const started: Promise<unknown[]> = once(helper, 'start');
    void started;
    try {
      const target: Target | null = await helper.at(${bold.x}, ${bold.y}, { signal: AbortSignal.timeout(5000), timeoutMs: 5000 });
      const answer: HoverAnswer | undefined = undefined;
      void answer;
      console.log(JSON.stringify(target));
    } catch (error) {
      if (error instanceof HelperError && error.code === 'SPAWN_FAILED') console.log('missing');
      throw error;
    }
  `,
  'use.cts': `
    import { startHelper, type ExitInfo } from '@hitname/client';
    const helper = startHelper({ path: process.env.HITNAME_REPLAY ?? '', args: [process.env.DESKTOP ?? ''], unref: true });
    helper.at(${bold.x}, ${bold.y}).then(async (target) => {
      console.log(JSON.stringify(target));
      const exit: ExitInfo = await helper.close();
      if (exit.code !== 0) process.exitCode = 1;
    });
  `,
};

test('npm pack ships the built code, types, source maps, README and licence, and a fresh project uses it', () => {
  const dir = scratch();
  const packed = pack(copyOfPackage(dir), '.', dir);

  const modules = readdirSync(path.join(clientDir, 'src')).map((name) => path.basename(name, '.ts'));
  const expected = ['LICENSE', 'README.md', 'package.json', ...modules.flatMap((m) => [`dist/${m}.d.ts`, `dist/${m}.js`, `dist/${m}.js.map`])];
  assert.deepEqual(packed.files.map((f) => f.path).sort(), expected.sort());
  const manifest = JSON.parse(readFileSync(path.join(clientDir, 'package.json'), 'utf8'));
  assert.equal(manifest.name, '@hitname/client');
  assert.equal(manifest.license, 'MIT');
  assert.equal(manifest.private, undefined);
  assert.deepEqual(manifest.exports['.'], { types: './dist/index.d.ts', default: './dist/index.js' });

  const types = pack(dir, path.join(clientDir, 'node_modules/@types/node'), dir);
  const undici = pack(dir, path.join(clientDir, 'node_modules/undici-types'), dir);
  const app = path.join(dir, 'app');
  mkdirSync(app);
  writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'consumer', version: '1.0.0', private: true }));
  npm(app, ['install', '--offline', ...[packed, types, undici].map((p) => path.join(dir, p.filename))]);

  for (const [name, text] of Object.entries(consumers)) writeFileSync(path.join(app, name), text);
  writeFileSync(
    path.join(app, 'tsconfig.json'),
    JSON.stringify({
      compilerOptions: {
        target: 'ES2022',
        lib: ['ES2022'],
        module: 'nodenext',
        strict: true,
        exactOptionalPropertyTypes: true,
        noUncheckedIndexedAccess: true,
        skipLibCheck: false,
        outDir: 'out',
      },
      include: ['*.mts', '*.cts'],
    }),
  );
  execFileSync(process.execPath, [tsc, '-p', app], { encoding: 'utf8' });

  const env = { ...process.env, HITNAME_REPLAY: replay, DESKTOP: desktop };
  for (const program of ['use.cjs', 'use.mjs', 'out/use.mjs', 'out/use.cjs']) {
    const output = execFileSync(process.execPath, [program], { cwd: app, env, encoding: 'utf8', timeout: 20000 });
    assert.deepEqual(JSON.parse(output), bold.target, program);
  }
});
