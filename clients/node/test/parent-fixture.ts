// A parent app that asks one question into Browsy's page and then ends in
// the way its first argument says: `exit` (process.exit without close),
// `exit-stopped` (the same while its helper is stopped with SIGSTOP), or
// it waits for the signal the test sends to its process group. With a
// third argument `attached`, the helper shares the parent's process group.
import { startHelper } from '../src/index';

const [how, traced, group] = process.argv.slice(2);
const { path, args } = JSON.parse(traced) as { path: string; args: string[] };
const helper = startHelper({ path, args, detached: group !== 'attached' });
void helper.at(250, 720).then((target) => {
  process.stdout.write(`${helper.pid} ${JSON.stringify(target)}\n`);
  if (how === 'exit-stopped') process.kill(helper.pid!, 'SIGSTOP');
  if (how.startsWith('exit')) process.exit(0);
  setInterval(() => {}, 1000);
});
