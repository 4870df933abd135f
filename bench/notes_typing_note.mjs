// The note the typing benchmarks type in: 1 MB, 20,000 lines, 1,000 wiki links (half to the 50
// "Topic N" notes written beside it). Shared by notes_typing_bench.mjs and notes_typing_window.mjs.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

const WORDS = (
  'alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa quebec ' +
  'romeo sierra tango uniform victor whiskey xray yankee zulu garden river mountain budget project meeting'
).split(' ');
function rng(seed) {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32;
}
// Shaped like a long journal: a heading every 100 lines, then blocks of a three-line paragraph or
// a four-item list (bullets and tasks), each block followed by a blank line.
export function makeNote() {
  const r = rng(7);
  const lines = [];
  let links = 0;
  for (let i = 0; i < 20_000; i++) {
    const k = i % 100;
    if (k === 0) {
      lines.push(`## Section ${i / 100}`);
      continue;
    }
    if (k === 1 || (k - 1) % 4 === 3) {
      lines.push('');
      continue;
    }
    const inList = Math.floor((k - 1) / 4) % 3 === 2;
    let line = inList ? (k % 2 === 0 ? '- [ ] ' : '- ') : '';
    while (line.length < 46) line += WORDS[Math.floor(r() * WORDS.length)] + ' ';
    if (links < 1000 && i % 20 === 10) {
      line += links % 2 === 0 ? `[[Topic ${links % 50}]] ` : `[[Missing ${links}]] `;
      links++;
    }
    if (i % 97 === 0) line += '**bold** and `code` ';
    lines.push(line.trimEnd());
  }
  // Pad the text lines evenly up to 1 MB (1,048,576 characters, all ASCII).
  const textLines = lines.filter((l) => l !== '' && !l.startsWith('#')).length;
  let missing = 1_048_576 - (lines.join('\n').length + 1);
  const per = Math.floor(missing / textLines);
  let extra = missing - per * textLines;
  const padded = lines.map((l) => {
    if (l === '' || l.startsWith('#')) return l;
    const add = per + (extra-- > 0 ? 1 : 0);
    let tail = '';
    while (tail.length < add) tail += ' ' + WORDS[Math.floor(r() * WORDS.length)];
    return l + tail.slice(0, add);
  });
  return padded.join('\n') + '\n';
}

// "Big Note.md" holding `note` and the 50 notes its links resolve to, in the folder `lib`.
export function writeNoteLibrary(lib, note) {
  writeFileSync(join(lib, 'Big Note.md'), note);
  for (let i = 0; i < 50; i++) writeFileSync(join(lib, `Topic ${i}.md`), `Topic ${i}\n`);
}
