// A helper that misbehaves on purpose, for the faults hitname-replay never
// shows. Its answers name the point asked: {"app":"Fake","name":"X Y"}.
//   node fake-helper.js MODE
// MODE: stray    writes a reply for an id nobody asked before each real one
//       garbage  writes a line that is not JSON in place of its first reply
//       crash    exits with status 3 at once
//       late     takes 10 s over each request, and on SIGTERM writes that
//                reply (and to $FAKE_MARK) before exiting
//       deaf     ignores the end of its input; exits 0 on SIGTERM after
//                writing its pid to $FAKE_MARK
//       stubborn ignores the end of its input and SIGTERM
import { writeFileSync } from 'node:fs';

const mode = process.argv[2] ?? '';
let buffered = '';
let first = true;
let owed: string | undefined;

function reply(id: string, x: string, y: string): string {
  return JSON.stringify({ id: Number(id), target: { app: 'Fake', name: `${x} ${y}` } }) + '\n';
}

if (mode === 'crash') process.exit(3);

process.on('SIGTERM', () => {
  if (mode === 'stubborn') return;
  if (mode === 'late' && owed) {
    process.stdout.write(owed);
    if (process.env.FAKE_MARK) writeFileSync(process.env.FAKE_MARK, owed);
  }
  if (mode === 'deaf' && process.env.FAKE_MARK) writeFileSync(process.env.FAKE_MARK, String(process.pid));
  process.exit(0);
});

process.stdin.setEncoding('utf8');
process.stdin.on('data', (text: string) => {
  buffered += text;
  let newline: number;
  while ((newline = buffered.indexOf('\n')) >= 0) {
    const [id, x, y] = buffered.slice(0, newline).split(' ');
    buffered = buffered.slice(newline + 1);
    if (mode === 'garbage' && first) {
      process.stdout.write('hello from a program that is not the helper\n');
    } else if (mode === 'late') {
      owed = reply(id, x, y);
      setTimeout(() => process.stdout.write(owed!), 10000);
    } else {
      if (mode === 'stray') process.stdout.write(reply(String(Number(id) + 1000), 'not', 'asked'));
      process.stdout.write(reply(id, x, y));
    }
    first = false;
  }
});
process.stdin.on('end', () => {
  if (mode === 'deaf' || mode === 'stubborn') setInterval(() => {}, 1000);
  else process.exit(0);
});
