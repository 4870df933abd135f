// Fails when the page's folders (ui/src/<folder>/) import each other in a circle, naming the
// imports that close it. Static, re-exported and lazily loaded imports all count, tests included.
// Usage: node scripts/folderCycles.mjs [src folder]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';

const src = resolve(process.argv[2] ?? new URL('../src', import.meta.url).pathname);

function* sources(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* sources(path);
    else if (/\.(ts|tsx)$/.test(name)) yield path;
  }
}

// The top folder a path lies in; files at the top of src belong to none.
function folderOf(path) {
  const parts = relative(src, path).split(sep);
  if (parts.length > 1) return parts[0];
  return statSync(join(src, parts[0]), { throwIfNoEntry: false })?.isDirectory() ? parts[0] : null;
}

const edges = new Map(); // folder -> folder -> [file]
for (const file of sources(src)) {
  const from = folderOf(file);
  const text = readFileSync(file, 'utf8');
  for (const m of text.matchAll(/(?:\bfrom|\bimport)\s*\(?\s*['"](\.{1,2}\/[^'"]*)['"]/g)) {
    const to = folderOf(resolve(dirname(file), m[1]));
    if (from === null || to === null || from === to) continue;
    if (!edges.has(from)) edges.set(from, new Map());
    const files = edges.get(from).get(to) ?? [];
    if (!files.includes(file)) files.push(file);
    edges.get(from).set(to, files);
  }
}

// Strongly connected folders (Tarjan): each group of two or more is a circle.
let counter = 0;
const index = new Map();
const low = new Map();
const stack = [];
const groups = [];
function visit(v) {
  index.set(v, counter);
  low.set(v, counter++);
  stack.push(v);
  for (const w of edges.get(v)?.keys() ?? []) {
    if (!index.has(w)) {
      visit(w);
      low.set(v, Math.min(low.get(v), low.get(w)));
    } else if (stack.includes(w)) low.set(v, Math.min(low.get(v), index.get(w)));
  }
  if (low.get(v) !== index.get(v)) return;
  const group = [];
  let w;
  do {
    w = stack.pop();
    group.push(w);
  } while (w !== v);
  if (group.length > 1) groups.push(group.sort());
}
for (const v of edges.keys()) if (!index.has(v)) visit(v);

for (const group of groups) {
  console.log(`Folders that import each other in a circle: ${group.join(', ')}`);
  for (const a of group)
    for (const [b, files] of edges.get(a) ?? [])
      if (group.includes(b)) console.log(`  ${a} -> ${b}: ${files.map((f) => relative(src, f)).join(', ')}`);
}
if (groups.length === 0) console.log('No folders import each other in a circle.');
process.exit(groups.length === 0 ? 0 : 1);
